// The built page in a real browser: it boots, logs its boot line, themes
// itself after the system's colour scheme (or the host's data-theme), and
// leaves no uncaught error behind.

import { mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import type { ConsoleMessage, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { launchChromium, serveFolder, type Browser, type StaticServer } from './harness'

const OUTPUT = fileURLToPath(new URL('../../test-results/e2e/', import.meta.url))

let server: StaticServer
let browser: Browser

beforeAll(async () => {
  mkdirSync(OUTPUT, { recursive: true })
  server = await serveFolder(inject('distDir'))
  browser = await launchChromium()
})

afterAll(async () => {
  await browser?.close()
  await server?.close()
})

interface Loaded {
  page: Page
  console: ConsoleMessage[]
  pageErrors: Error[]
  failedRequests: string[]
}

async function load(colorScheme: 'light' | 'dark'): Promise<Loaded> {
  const page = await browser.context.newPage()
  const loaded: Loaded = { page, console: [], pageErrors: [], failedRequests: [] }
  page.on('console', (message) => loaded.console.push(message))
  page.on('pageerror', (error) => loaded.pageErrors.push(error))
  page.on('response', (response) => {
    if (response.status() >= 400) loaded.failedRequests.push(response.url())
  })
  await page.emulateMedia({ colorScheme })
  const booted = page.waitForEvent('console', (m) => m.text().startsWith('[fenik] boot '))
  await page.goto(server.origin + '/')
  await booted
  return loaded
}

// The theme as the page resolves it, and the base styles that depend on it.
function readTheme(page: Page) {
  return page.evaluate(() => {
    const root = getComputedStyle(document.documentElement)
    const body = getComputedStyle(document.body)
    const variable = (name: string) => root.getPropertyValue(name).trim()
    return {
      colorScheme: root.colorScheme,
      paper: variable('--paper'),
      forest: variable('--forest'),
      popBg: variable('--pop-bg'),
      popFg: variable('--pop-fg'),
      line: variable('--line'),
      muted: variable('--muted'),
      amber: variable('--amber'),
      bodyColor: body.color,
      bodyBackground: body.backgroundColor,
      bodyUserSelect: body.userSelect,
      bodyOverflow: body.overflow,
      bodyCursor: body.cursor,
      bodyMargin: body.margin,
      bodyFont: body.fontFamily,
    }
  })
}

const LIGHT = {
  colorScheme: 'light',
  paper: '#fff',
  forest: '#000',
  popBg: '#f4f6f7f7',
  popFg: '#0f172a',
  line: '#e5e7eb',
  muted: '#64748b',
  amber: '#c9831a',
  bodyColor: 'rgb(15, 23, 42)',
}
const DARK = {
  colorScheme: 'dark',
  paper: '#0d0f0c',
  forest: '#fff',
  popBg: '#0d0f0cf7',
  popFg: '#f4f6f7',
  line: '#ffffff1f',
  muted: '#9aa3ad',
  amber: '#c9831a',
  bodyColor: 'rgb(244, 246, 247)',
}

// Test-only content on the popover's background, to see the theme and the
// shared buttons in the screenshot.
async function showSampleButtons(page: Page): Promise<void> {
  await page.evaluate(() => {
    const panel = document.createElement('div')
    panel.id = 'e2e-sample'
    panel.style.cssText = 'background: var(--pop-bg); border: 1px solid var(--line); padding: 16px; height: 100%'
    panel.innerHTML = `
      <p style="margin: 0 0 12px">Zolva Fenik <span style="color: var(--muted)">theme sample</span></p>
      <button class="btn">Plain</button>
      <button class="btn primary">Primary</button>
      <button class="btn primary" disabled>Disabled</button>
      <button class="btn big">Big</button>
      <button class="btn primary wide">Wide</button>`
    document.getElementById('root')?.append(panel)
  })
}

describe('the built page', () => {
  for (const scheme of ['light', 'dark'] as const) {
    it(`boots and takes the ${scheme} theme from the system`, async () => {
      const { page, console, pageErrors, failedRequests } = await load(scheme)

      const boot = console.find((m) => m.text().startsWith('[fenik] boot '))
      expect(boot?.text()).toBe(`[fenik] boot ${server.origin}/`)
      expect(boot?.type()).toBe('log')

      expect(await page.title()).toBe('Zolva Fenik')
      expect(await page.evaluate(() => document.documentElement.lang)).toBe('en')
      expect(await page.evaluate(() => [...document.body.children].map((e) => e.id))).toEqual(['root'])

      const theme = await readTheme(page)
      expect(theme).toMatchObject(scheme === 'light' ? LIGHT : DARK)
      expect(theme).toMatchObject({
        bodyBackground: 'rgba(0, 0, 0, 0)',
        bodyUserSelect: 'none',
        bodyOverflow: 'hidden',
        bodyCursor: 'default',
        bodyMargin: '0px',
      })
      expect(theme.bodyFont).toContain('system-ui')

      await showSampleButtons(page)
      const disabled = await page.$eval('#e2e-sample .btn.primary[disabled]', (button) => {
        const style = getComputedStyle(button)
        return { opacity: style.opacity, cursor: style.cursor, height: style.height }
      })
      expect(disabled).toEqual({ opacity: '0.5', cursor: 'default', height: '34px' })
      await page.hover('#e2e-sample .btn.primary[disabled]')
      expect(await page.$eval('#e2e-sample .btn.primary[disabled]', (b) => getComputedStyle(b).opacity)).toBe('0.5')
      await page.screenshot({ path: `${OUTPUT}boot-${scheme}.png` })

      expect(pageErrors).toEqual([])
      expect(console.filter((m) => m.type() === 'error').map((m) => m.text())).toEqual([])
      expect(failedRequests).toEqual([])
      await page.close()
    })
  }

  it.each([
    { system: 'dark', attribute: 'light', expected: LIGHT },
    { system: 'light', attribute: 'dark', expected: DARK },
    { system: 'dark', attribute: 'dark', expected: DARK },
    { system: 'light', attribute: 'light', expected: LIGHT },
  ] as const)('with the system $system and data-theme $attribute shows the $attribute theme', async ({ system, attribute, expected }) => {
    const { page } = await load(system)
    await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value), attribute)
    expect(await readTheme(page)).toMatchObject(expected)
    await page.close()
  })

  it('logs uncaught errors and unhandled rejections through its hooks', async () => {
    const { page, console } = await load('light')
    // A script file of the page's origin, so that the error names its file and line.
    await page.route('**/e2e-throws.js', (route) =>
      route.fulfill({ contentType: 'text/javascript', body: '\nsetTimeout(() => { throw new Error("boom") })' }),
    )
    const errorLine = page.waitForEvent('console', (m) => m.text().startsWith('[fenik] error: '))
    await page.addScriptTag({ url: '/e2e-throws.js' })
    expect((await errorLine).text()).toBe(`[fenik] error: Uncaught Error: boom @ ${server.origin}/e2e-throws.js:2`)

    const rejectionLine = page.waitForEvent('console', (m) => m.text().startsWith('[fenik] unhandled: '))
    await page.addScriptTag({ content: 'Promise.reject("tray icon not found")' })
    expect((await rejectionLine).text()).toBe('[fenik] unhandled: tray icon not found')
    // Each logged once; the page's other lines (the session's) do not count.
    expect(console.filter((m) => /^\[fenik\] (boot|error:|unhandled:) /.test(m.text())).length).toBe(3)
    await page.close()
  })
})
