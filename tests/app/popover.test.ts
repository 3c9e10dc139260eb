// The signed-in popover in the real application: the version the shell runs
// as reaches the Settings tab, a render error reaches the log file with its
// name and message although JavaScriptCore's stacks hold frames only, and a
// popover that broke draws the next state without "Try again" and leaves the
// tray working: its icon goes on changing and its Sign Out reaches the gate.

import { afterAll, beforeAll, expect, it } from 'vitest'
import { DEMO_EMAIL } from '../e2e/stand-in'
import { chooseTrayItem, openTab, rewriteState, SESSION_FILE, showAnew, signInLink, text, waitForIconChanges, waitForText } from './popover-steps'
import { startAppTestEnv, type AppTestEnv, type RealApp } from './real-app'

// The content's error panel for the error this file forces.
const BROKEN_PANEL = 'Something broke in the window.forced by the testTry again'

let env: AppTestEnv
let app: RealApp

beforeAll(async () => {
  env = await startAppTestEnv()
  app = await env.startApp({ args: [await signInLink(env, DEMO_EMAIL)] })
  await app.waitForSelector('.pop-head .lvl', { displayed: false })
  // The demo account has a deadline within hours: the first state opens
  // Reminders, and a tab chosen before it would be switched away from.
  await waitForText(app, '.tab[aria-selected="true"]', /^Reminders/)
})

afterAll(async () => {
  await env?.close()
})

it('shows the version the shell runs as in the Settings tab', async () => {
  const setup = await app.waitForLog('[shell] setup done, version ')
  const version = setup.slice(setup.indexOf('version ') + 'version '.length)
  expect(version).toMatch(/^\d+\.\d+\.\d+/)
  await openTab(app, 'Settings')
  const row = await app.waitUntil(
    () =>
      app.evaluate(() => {
        const rows = [...document.querySelectorAll('.panel.me .row')]
        return rows.find((r) => r.textContent?.startsWith('Zolva Fenik'))?.textContent ?? false
      }),
    'the Settings row of the application',
  )
  expect(row).toBe(`Zolva FenikVersion ${version}`)
  await openTab(app, 'Finds')
})

// Only the page script of the test that calls it makes the next rendering
// fail: formatting a number throws from then on, with any formatter the page
// made before or makes later. A new state then has to be drawn, so the
// stand-in's state gains a find, fetched when the popover is shown again.
async function breakRendering(id: string): Promise<void> {
  await app.evaluate(() => {
    const format = Object.getOwnPropertyDescriptor(Intl.NumberFormat.prototype, 'format')!
    ;(window as { restoreNumberFormat?: () => void }).restoreNumberFormat = () => {
      Object.defineProperty(Intl.NumberFormat.prototype, 'format', format)
    }
    Object.defineProperty(Intl.NumberFormat.prototype, 'format', {
      configurable: true,
      get() {
        throw new RangeError('forced by the test')
      },
    })
  })
  await rewriteState(env, DEMO_EMAIL, (state) => {
    state.events.unshift({
      id,
      kind: 'find',
      fit: 80,
      created_at: new Date().toISOString(),
      tender: { id: `LV-${id}`, title: 'A tender drawn with a broken formatter', value: 90_000, currency: 'EUR' },
    })
  })
  expect((await app.invoke('hide_popover')).ok).toBe(true)
  expect((await app.invoke('show_popover_cmd')).ok).toBe(true)
}

it('logs a render error with its name and message, and its frames', async () => {
  await breakRendering('ev-render-error')

  const logged = await app.waitForLog('[web] render error: ')
  expect(logged).toMatch(/\[web\] render error: RangeError: forced by the test/)
  // The frames follow, in JavaScriptCore's "function@url:line:column" form.
  expect(app.log().slice(app.log().indexOf('render error: RangeError: forced by the test'))).toMatch(/@app:\/\/localhost\/[^\s]+:\d+:\d+/)
  expect(await waitForText(app, '.popover .empty', BROKEN_PANEL)).toBe(BROKEN_PANEL)

  // With the formatter back, "Try again" draws the popover afresh.
  await app.evaluate(() => (window as { restoreNumberFormat?: () => void }).restoreNumberFormat?.())
  await app.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Try again')?.click())
  await app.waitForSelector('.pop-head .lvl', { displayed: false })
})

it('draws the next state after one that broke the popover, without "Try again", and keeps it again', async () => {
  const errors = app.log().split('\n').filter((line) => line.includes('[web] render error: ')).length
  await breakRendering('ev-render-error-3')
  await app.waitForLog('[web] render error: RangeError: forced by the test', { count: errors + 1 })
  await waitForText(app, '.popover .empty', BROKEN_PANEL)
  expect(await app.evaluate(() => window.localStorage.getItem('fenik:state'))).toBeNull()

  // The cause goes, and the next state comes when the popover shows again.
  await app.evaluate(() => (window as { restoreNumberFormat?: () => void }).restoreNumberFormat?.())
  await rewriteState(env, DEMO_EMAIL, (state) => {
    state.events = state.events.filter((event) => event.id !== 'ev-render-error-3')
  })
  await showAnew(app)
  await app.waitForSelector('.pop-head .lvl', { displayed: false })
  expect(await text(app, '.popover .empty')).not.toBe(BROKEN_PANEL)
  await app.waitUntil(() => app.evaluate(() => window.localStorage.getItem('fenik:state') !== null), 'the state to be stored again')
})

// Last in the file: it signs out.
it('signs out from the tray of a popover that broke: the gate, no session file, and the icon goes on changing', async () => {
  const errors = app.log().split('\n').filter((line) => line.includes('[web] render error: ')).length
  await breakRendering('ev-render-error-2')
  await app.waitForLog('[web] render error: RangeError: forced by the test', { count: errors + 1 })
  await waitForText(app, '.popover .empty', BROKEN_PANEL)

  // The menu-bar pet goes on: its icon changes while the panel shows.
  await waitForIconChanges(env, app, 3)

  expect(app.home.readDataFile(SESSION_FILE)).toBeDefined()
  await chooseTrayItem(env, app, 'Sign Out')
  await waitForText(app, '#gateTitle', 'Sign in')
  await app.waitUntil(() => app.home.readDataFile(SESSION_FILE) === undefined, 'the session file to go')
  expect(await app.evaluate(() => window.localStorage.getItem('fenik:state'))).toBeNull()
  await app.evaluate(() => (window as { restoreNumberFormat?: () => void }).restoreNumberFormat?.())
})
