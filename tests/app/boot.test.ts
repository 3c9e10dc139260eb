// The page boots inside the real application: in WebKitGTK, from the
// packaged files, with the bridge and the theme in place.

import { afterAll, beforeAll, expect, it } from 'vitest'
import { startAppTestEnv, type AppTestEnv } from './real-app'

let env: AppTestEnv

beforeAll(async () => {
  env = await startAppTestEnv()
})

afterAll(async () => {
  await env?.close()
})

// The theme's colours by colour scheme (frontend/core/theme.css).
const THEMES = {
  light: { paper: '#fff', popFg: '#0f172a', line: '#e5e7eb', bodyColor: 'rgb(15, 23, 42)' },
  dark: { paper: '#0d0f0c', popFg: '#f4f6f7', line: '#ffffff1f', bodyColor: 'rgb(244, 246, 247)' },
}

it('boots from the packaged files, logs its boot line through the shell and takes its theme', async () => {
  const app = await env.startApp()

  expect(await app.waitForLog('[web] boot ')).toMatch(/^\d+ \[web\] boot app:\/\/localhost\/index\.html$/)
  expect(app.log()).toContain('[shell] automation allowed: a WebDriver session may drive the page\n')

  const page = await app.evaluate(() => {
    const root = getComputedStyle(document.documentElement)
    const body = getComputedStyle(document.body)
    const variable = (name: string): string => root.getPropertyValue(name).trim()
    return {
      origin: location.origin,
      title: document.title,
      lang: document.documentElement.lang,
      hasRoot: document.getElementById('root') !== null,
      bridge: typeof (window as { __PLATFORM_BRIDGE__?: unknown }).__PLATFORM_BRIDGE__,
      dark: matchMedia('(prefers-color-scheme: dark)').matches,
      colorScheme: root.colorScheme,
      theme: { paper: variable('--paper'), popFg: variable('--pop-fg'), line: variable('--line'), bodyColor: body.color },
      body: { userSelect: body.userSelect || body.webkitUserSelect, overflow: body.overflow, margin: body.margin },
    }
  })
  expect(page).toMatchObject({ origin: 'app://localhost', title: 'Zolva Fenik', lang: 'en', hasRoot: true, bridge: 'object' })
  const scheme = page.dark ? 'dark' : 'light'
  expect(page.colorScheme).toBe(scheme)
  expect(page.theme).toEqual(THEMES[scheme])
  expect(page.body).toEqual({ userSelect: 'none', overflow: 'hidden', margin: '0px' })

  // The page's error hooks write to the same log: nothing went wrong.
  expect(app.log()).not.toMatch(/\[web\] (error|unhandled): /)
  await app.stop()
})
