// Steps a user takes in the real application's popover, and the stand-in
// set-up they need: showing the popover from the tray, reading and waiting
// for texts, opening a tab, a card's native and "More" menus answered with
// keys, Quit, an account's sign-in link and its state rewritten.

import { execFile } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'
import { expect } from 'vitest'
import type { AppTestEnv, RealApp, TrayMenuItem } from './real-app'

const PRESS_KEYS = fileURLToPath(new URL('./press-keys.py', import.meta.url))
const IGNORED_CLICK = 'tray click ignored'

export const SESSION_FILE = 'ds-ewohf-hcibw-vcoi-pflmi.session'

export function text(app: RealApp, css: string): Promise<string | null> {
  return app.evaluate((selector: string) => document.querySelector(selector)?.textContent ?? null, css)
}

export function texts(app: RealApp, css: string): Promise<string[]> {
  return app.evaluate((selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent ?? ''), css)
}

export function waitForText(app: RealApp, css: string, expected: string | RegExp): Promise<string> {
  return app.waitUntil(async () => {
    const found = await text(app, css)
    const matches = found !== null && (typeof expected === 'string' ? found === expected : expected.test(found))
    return matches ? found : undefined
  }, `"${css}" to read ${String(expected)}`)
}

function ignoredClicks(app: RealApp): number {
  return app.log().split('\n').filter((line) => line.includes(IGNORED_CLICK)).length
}

// Whether the popover is up and holds the keyboard.
export function popoverHasFocus(app: RealApp): Promise<boolean> {
  return app.evaluate(() => document.visibilityState === 'visible' && document.hasFocus())
}

export async function waitForHidden(app: RealApp): Promise<void> {
  await app.waitUntil(() => app.evaluate(() => document.visibilityState === 'hidden'), 'the popover to hide')
}

// Hidden and shown again by the page's own commands: showing refetches the
// state.
export async function showAnew(app: RealApp): Promise<void> {
  expect((await app.invoke('hide_popover')).ok).toBe(true)
  await waitForHidden(app)
  expect((await app.invoke('show_popover_cmd')).ok).toBe(true)
  await app.waitUntil(() => app.evaluate(() => document.visibilityState === 'visible'), 'the popover to show')
}

// A click on the icon right after the popover lost the focus is ignored, as
// it would be on a desktop; the user clicks again.
export async function showPopover(env: AppTestEnv, app: RealApp): Promise<void> {
  if (await popoverHasFocus(app)) return
  for (;;) {
    const ignored = ignoredClicks(app)
    await env.tray.activate()
    const shown = await app.waitUntil(async () => {
      if (ignoredClicks(app) > ignored) return 'ignored'
      return (await popoverHasFocus(app)) && 'shown'
    }, 'the popover to show')
    if (shown === 'shown') return
  }
}

export async function openTab(app: RealApp, name: string): Promise<void> {
  await app.evaluate((label: string) => {
    const tab = [...document.querySelectorAll<HTMLButtonElement>('.tab')].find((t) => t.firstChild?.textContent === label)
    tab?.click()
  }, name)
  await app.waitUntil(
    () => app.evaluate((label: string) => document.querySelector('.tab[aria-selected="true"]')?.firstChild?.textContent === label, name),
    `the ${name} tab`,
  )
}

// The native menu the card opens on a right-click, answered with keys.
export async function cardMenu(env: AppTestEnv, app: RealApp, title: string, keys: string[]): Promise<void> {
  await rightClickCard(app, title)
  // The keys go to the menu once it holds the keyboard.
  await pressKeys(env, ['--after-grab', ...keys])
}

// The event a right-click on the card gives the page, whether the popover is
// shown or not (a right-click just before a click on the tray icon).
export async function rightClickCard(app: RealApp, title: string): Promise<void> {
  const opened = await app.evaluate((wanted: string) => {
    const card = [...document.querySelectorAll<HTMLElement>('article.find')].find((c) => c.querySelector('.f-title')?.textContent === wanted)
    if (!card) return false
    const box = card.getBoundingClientRect()
    card.dispatchEvent(
      new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: box.left + 40, clientY: box.top + 20 }),
    )
    return true
  }, title)
  expect(opened).toBe(true)
}

// The menu under a card's "More" button, opened and answered with the keyboard
// (or a click, "click@X,Y"), as a user without a mouse over the card does.
export async function moreMenu(env: AppTestEnv, app: RealApp, title: string, keys: string[]): Promise<void> {
  const focused = await app.evaluate((wanted: string) => {
    const card = [...document.querySelectorAll<HTMLElement>('article.find')].find((c) => c.querySelector('.f-title')?.textContent === wanted)
    const more = card?.querySelector<HTMLButtonElement>('button[aria-label="More"]')
    more?.focus()
    return more !== undefined && more !== null && document.activeElement === more
  }, title)
  expect(focused).toBe(true)
  await pressKeys(env, ['Return'])
  await pressKeys(env, ['--after-grab', ...keys])
}

export async function menuItem(env: AppTestEnv, label: string): Promise<TrayMenuItem | undefined> {
  return (await env.tray.menu()).find((item) => item.label === label)
}

// Chooses an item of the tray menu once it can be chosen: the session's items
// wait for the page to report the session, and a click on a disabled item
// does nothing.
export async function chooseTrayItem(env: AppTestEnv, app: RealApp, label: string): Promise<void> {
  await waitForTrayItem(env, app, label)
  await env.tray.clickMenuItem(label)
}

export async function waitForTrayItem(env: AppTestEnv, app: RealApp, label: string): Promise<void> {
  await app.waitUntil(async () => (await menuItem(env, label))?.enabled === true, `"${label}" to be enabled in the tray menu`)
}

// The menu-bar pet goes on: its icon changes `times` times from now.
export async function waitForIconChanges(env: AppTestEnv, app: RealApp, times: number): Promise<void> {
  const from = env.tray.events.length
  await app.waitUntil(
    () => env.tray.events.slice(from).filter((e) => e.event === 'signal' && e.member === 'NewIcon').length >= times,
    `the tray icon to change ${times} times`,
  )
}

// Keys pressed on the desktop's keyboard, wherever its focus is.
export async function pressKeys(env: AppTestEnv, keys: string[]): Promise<void> {
  await promisify(execFile)('python3', [PRESS_KEYS, ...keys], { env: env.desktop.env })
}

// Waits until no menu holds the keyboard (an open menu of the page holds it);
// fails when one still does. It finds out by taking the keyboard for a
// moment, which a shown popover may take for a loss of its focus.
export async function keyboardFree(env: AppTestEnv): Promise<void> {
  await pressKeys(env, ['--until-free'])
}

// The tray menu's Quit. The process may end before it answers the menu's
// click on the bus, so only its ending, with status 0, counts.
export async function quit(env: AppTestEnv, app: RealApp): Promise<void> {
  await env.tray.clickMenuItem('Quit Zolva Fenik').catch(() => undefined)
  await app.waitForExit('the application to quit')
  expect(app.exitCode()).toBe(0)
}

export async function signInLink(env: AppTestEnv, email: string): Promise<string> {
  const response = await env.standIn.control('GET', `sign-in-link?email=${encodeURIComponent(email)}`)
  expect(response.status).toBe(200)
  return ((await response.json()) as { link: string }).link
}

export type StateDocument = Record<string, unknown> & {
  profile: Record<string, unknown> & { settings: Record<string, unknown> }
  events: Record<string, unknown>[]
}

// Rewrites an account's state on the stand-in. Its quiet hours never begin
// afterwards: at night they would put the pet to sleep and hold back
// notifications, so a test runs the same at any time of day.
export async function rewriteState(env: AppTestEnv, email: string, change: (state: StateDocument) => void = () => undefined): Promise<StateDocument> {
  // A session of the link's, which costs none of the address's codes.
  const token = new URLSearchParams(new URL(await signInLink(env, email)).hash.slice(1)).get('access_token')!
  const state = (await (await env.standIn.api('/state', token)).json()) as StateDocument
  delete state.generated_at
  state.profile.settings.quiet_hours = { start: '00:00', end: '00:00' }
  change(state)
  const put = await env.standIn.control('PUT', 'state', { email, state })
  expect(put.status).toBe(200)
  return state
}
