// The page's sign-in in a real browser against the local stand-in: the gate's
// form takes an address and the code the stand-in "mails", and the session
// lands in web storage; the service's refusals show as the form's sentences.

import { mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import type { ConsoleMessage, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startPageWithStandIn, type PageWithStandIn } from './page-with-stand-in'
import { DEMO_EMAIL } from './stand-in'

const SESSION_KEY = 'fenik-dev:ds-ewohf-hcibw-vcoi-pflmi'
const OUTPUT = fileURLToPath(new URL('../../test-results/e2e/', import.meta.url))

let env: PageWithStandIn

beforeAll(async () => {
  mkdirSync(OUTPUT, { recursive: true })
  env = await startPageWithStandIn({ name: 'sign-in' })
})

afterAll(async () => {
  await env?.close()
})

interface Opened {
  page: Page
  lines: string[]
  errors: string[]
}

async function openGate(): Promise<Opened> {
  const page = await env.browser.context.newPage()
  const opened: Opened = { page, lines: [], errors: [] }
  page.on('console', (message: ConsoleMessage) => {
    opened.lines.push(message.text())
    if (message.type() === 'error') opened.errors.push(message.text())
  })
  page.on('pageerror', (error) => opened.errors.push(error.message))
  // The browser's profile is shared: start each test signed out.
  await page.goto(env.pages.origin + '/')
  await page.evaluate(() => localStorage.clear())
  await page.reload()
  await page.locator('#si-email').waitFor()
  return opened
}

async function lastCode(email: string): Promise<string> {
  const response = await env.standIn.control('GET', `last-code?email=${encodeURIComponent(email)}`)
  return ((await response.json()) as { code: string }).code
}

async function sendCodeTo(page: Page, email: string): Promise<void> {
  await page.locator('#si-email').fill(email)
  await page.getByRole('button', { name: 'Send code' }).click()
}

describe('signing in at the gate', () => {
  it('takes an address and the mailed code, and keeps the session', async () => {
    const { page, lines, errors } = await openGate()
    expect(await page.locator('#gateTitle').textContent()).toBe('Sign in')
    expect(lines).toContain('[fenik] getSession: none')

    await sendCodeTo(page, `  ${DEMO_EMAIL} `)
    await page.locator('#si-code').waitFor()
    expect(await page.locator('.signin .lbl').textContent()).toBe(`Code from the email to ${DEMO_EMAIL}`)
    expect(await page.getByRole('button', { name: /^Resend in \d+s$/ }).isDisabled()).toBe(true)
    // Focused for the user, so typing goes straight in.
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('si-code')

    const code = await lastCode(DEMO_EMAIL)
    await page.keyboard.type(`${code.slice(0, 3)} ${code.slice(3)}`)
    await page.getByRole('button', { name: 'Sign in' }).click()

    await page.locator('section.onb').waitFor({ state: 'detached' })
    await expect.poll(() => lines).toContain('[fenik] auth event SIGNED_IN: session')
    const stored = await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY)
    expect(JSON.parse(stored!)).toMatchObject({ user: { email: DEMO_EMAIL }, refresh_token: expect.any(String) })

    // A reload finds the stored session and skips the gate.
    lines.length = 0
    await page.reload()
    await expect.poll(() => lines).toContain(`[fenik] getSession: session for ${DEMO_EMAIL}`)
    expect(await page.locator('section.onb').count()).toBe(0)
    expect(errors).toEqual([])
    await page.close()
  })

  it('names an address without an account and stays on the e-mail step', async () => {
    const { page } = await openGate()
    await sendCodeTo(page, 'stranger@example.com')
    const alert = page.getByRole('alert')
    await alert.waitFor()
    expect(await alert.textContent()).toBe('No Zolva account with this e-mail. Sign up on 127.0.0.1 first.')
    expect(await page.locator('#si-email').inputValue()).toBe('stranger@example.com')
    await page.close()
  })

  it('draws the gate in the popover frame with the theme\'s colours', async () => {
    const { page } = await openGate()
    // The popover window's size.
    await page.setViewportSize({ width: 372, height: 560 })
    await sendCodeTo(page, 'stranger@example.com')
    await page.getByRole('alert').waitFor()
    await page.screenshot({ path: `${OUTPUT}sign-in-email.png` })
    const looks = await page.evaluate(() => {
      const style = (selector: string) => getComputedStyle(document.querySelector(selector)!)
      return {
        frame: { radius: style('section.popover.onb').borderRadius, display: style('section.popover.onb').display },
        body: { padding: style('.onb-body').padding, overflowY: style('.onb-body').overflowY, align: style('.onb-body').textAlign },
        pet: { width: style('.onb-pet').width, height: style('.onb-pet').height },
        heading: { size: style('#gateTitle').fontSize, weight: style('#gateTitle').fontWeight },
        field: { height: style('#si-email').height, radius: style('#si-email').borderRadius, size: style('#si-email').fontSize },
        error: { colour: style('.form-err').color, size: style('.form-err').fontSize, align: style('.form-err').textAlign },
        button: { height: style('.btn.primary.big.wide').height, width: style('.btn.primary.big.wide').width, form: style('form.signin').width },
      }
    })
    expect(looks).toMatchObject({
      frame: { radius: '12px', display: 'flex' },
      body: { padding: '18px 22px 16px', overflowY: 'auto', align: 'center' },
      pet: { width: '130px', height: '130px' },
      heading: { size: '22px', weight: '700' },
      field: { height: '50px', radius: '999px', size: '15px' },
      error: { colour: 'rgb(180, 35, 24)', size: '12.5px', align: 'left' },
      button: { height: '48px' },
    })
    expect(looks.button.width).toBe(looks.button.form)

    await sendCodeTo(page, DEMO_EMAIL)
    await page.locator('#si-code').waitFor()
    const code = await page.evaluate(() => {
      const style = (selector: string) => getComputedStyle(document.querySelector(selector)!)
      return {
        field: { size: style('#si-code').fontSize, align: style('#si-code').textAlign, weight: style('#si-code').fontWeight },
        resend: { colour: style('.link-btn:disabled').color, cursor: style('.link-btn:disabled').cursor },
        links: style('.signin-links').justifyContent,
      }
    })
    expect(code).toEqual({
      field: { size: '22px', align: 'center', weight: '600' },
      resend: { colour: 'rgb(100, 116, 139)', cursor: 'default' },
      links: 'space-between',
    })
    await page.screenshot({ path: `${OUTPUT}sign-in-code.png` })
    await page.close()
  })

  it('says so when the code is wrong, and keeps only digits and spaces in the code field', async () => {
    const { page } = await openGate()
    await sendCodeTo(page, DEMO_EMAIL)
    const field = page.locator('#si-code')
    await field.waitFor()
    await field.pressSequentially('12ab 3x')
    expect(await field.inputValue()).toBe('12 3')
    expect(await page.getByRole('button', { name: 'Sign in' }).isDisabled()).toBe(true)

    const code = await lastCode(DEMO_EMAIL)
    await field.fill(code === '000000' ? '111111' : '000000')
    await page.getByRole('button', { name: 'Sign in' }).click()
    const alert = page.getByRole('alert')
    await alert.waitFor()
    expect(await alert.textContent()).toBe('That code is wrong or has expired. Request a new one.')
    expect(await page.getByRole('button', { name: 'Sign in' }).isEnabled()).toBe(true)
    await page.close()
  })
})
