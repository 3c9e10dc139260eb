// The tray host drives the real application the way a desktop does: a click
// on the icon shows the popover, whose page then takes typing and clicks; a
// menu item reaches the page as the event "tray:menu".

import { afterAll, beforeAll, expect, it } from 'vitest'
import { popoverHasFocus, pressKeys, waitForHidden } from './popover-steps'
import { startAppTestEnv, type AppTestEnv, type RealApp } from './real-app'

let env: AppTestEnv
let app: RealApp

beforeAll(async () => {
  env = await startAppTestEnv()
  app = await env.startApp()
  await app.waitForLog('[web] boot ')
})

afterAll(async () => {
  await env?.close()
})

it('shows the popover on Activate, after which typing and clicking work', async () => {
  // Test-only controls on top of whatever the page shows.
  await app.evaluate(() => {
    const form = document.createElement('div')
    form.id = 'e2e-form'
    form.style.cssText = 'position: fixed; inset: 0; z-index: 2147483647; background: white'
    form.innerHTML = '<input id="e2e-text"><button id="e2e-button">Count</button><output id="e2e-count">0</output>'
    const button = form.querySelector('button')!
    button.addEventListener('click', () => {
      const count = form.querySelector('output')!
      count.textContent = String(Number(count.textContent) + 1)
    })
    document.body.append(form)
  })
  expect(await app.evaluate(() => document.visibilityState)).toBe('hidden')

  await env.tray.activate(700, 5)
  await app.waitForLog('[shell] tray click')
  await app.waitUntil(() => popoverHasFocus(app), 'the popover to show with focus')

  await app.type('#e2e-text', 'Fenik ★ 42')
  await app.click('#e2e-button')
  await app.click('#e2e-button')
  expect(
    await app.evaluate(() => [
      (document.getElementById('e2e-text') as HTMLInputElement).value,
      document.getElementById('e2e-count')!.textContent,
    ]),
  ).toEqual(['Fenik ★ 42', '2'])
})

it('hides on Escape without taking it for a focus loss: a click on the icon right after shows the popover again', async () => {
  const visibleWithFocus = () => popoverHasFocus(app)
  await app.waitUntil(visibleWithFocus, 'the popover to be shown with focus')
  const before = app.log().length

  await pressKeys(env, ['Escape'])
  await waitForHidden(app)
  await env.tray.activate(700, 5)
  await app.waitUntil(visibleWithFocus, 'the popover to show again with focus')

  const since = app.log().slice(before)
  expect(since).not.toContain('focus lost -> hidden')
  expect(since).not.toContain('tray click ignored')
})

it('sends a tray menu click to the page as "tray:menu" with the item', async () => {
  // Record every event the shell hands to the page, also once the page's own
  // event module takes over delivery.
  await app.evaluate(() => {
    type Dispatch = (event: string, payload: unknown) => void
    const bridge = (window as unknown as { __PLATFORM_BRIDGE__: { dispatch: Dispatch } }).__PLATFORM_BRIDGE__
    const seen: [string, unknown][] = []
    let inner = bridge.dispatch
    const recording: Dispatch = (event, payload) => {
      seen.push([event, payload])
      inner.call(bridge, event, payload)
    }
    Object.defineProperty(bridge, 'dispatch', {
      get: () => recording,
      set: (next: Dispatch) => {
        if (next !== recording) inner = next
      },
    })
    ;(window as unknown as { e2eSeen: typeof seen }).e2eSeen = seen
  })
  expect(await app.invoke('plugin:event|listen', { event: 'tray:menu' })).toEqual({ ok: true, value: null })

  // Signed in, the session's items are enabled; paused names the pause item "Resume".
  expect(await app.invoke('update_tray_menu', { signedIn: true, paused: true })).toEqual({ ok: true, value: null })
  await app.waitUntil(async () => {
    const items = await env.tray.menu()
    return items.some((i) => i.label === 'Search Now' && i.enabled) && items.some((i) => i.label === 'Resume' && i.enabled)
  }, 'the menu to follow update_tray_menu')

  await env.tray.clickMenuItem('Search Now')
  await env.tray.clickMenuItem('Resume')
  const trayMenu = () =>
    app.evaluate(() =>
      (window as unknown as { e2eSeen: [string, unknown][] }).e2eSeen.filter(([event]) => event === 'tray:menu'),
    )
  await app.waitUntil(async () => (await trayMenu()).length >= 2, 'two tray:menu events in the page')
  expect(await trayMenu()).toEqual([
    ['tray:menu', 'search'],
    ['tray:menu', 'pause'],
  ])
})

it("closes the tray icon's own menu when a second start shows the popover, which gets the keyboard", async () => {
  await env.tray.contextMenu(900, 10)
  // Up, holding the keyboard; its first item is "Open Zolva".
  await pressKeys(env, ['--after-grab'])

  const second = await env.runSecondInstance(app.home, ['--from-a-second-start'])
  expect(second.code).toBe(0)
  await app.waitUntil(() => popoverHasFocus(app), 'the popover to show with the keyboard')
})

it('takes a second start, quits from the menu with code 0, and starts again on the same data', async () => {
  const key = 'e2e-restart-token'
  expect(await app.invoke('save_token', { key, value: 'kept' })).toEqual({ ok: true, value: null })

  // A second start hands over to the running instance, which shows the popover.
  const shown = app.log().split('\n').filter((line) => line.includes('[shell] show_popover ')).length
  const second = await env.runSecondInstance(app.home, ['--from-a-second-start'])
  expect(second.code).toBe(0)
  await app.waitForLog('[shell] show_popover ', { count: shown + 1 })

  await app.quit()
  expect(app.exitCode()).toBe(0)

  const again = await env.startApp({ home: app.home })
  expect(await again.invoke('load_token', { key })).toEqual({ ok: true, value: 'kept' })
  await again.stop()
})
