// A card's native menu belongs to the popover it came from: whatever hides
// the popover, shows it anew or takes its account away closes the menu, and
// nothing of the menu acts afterwards.

import { afterAll, beforeAll, expect, it } from 'vitest'
import { DEMO_EMAIL } from '../e2e/stand-in'
import {
  cardMenu,
  chooseTrayItem,
  keyboardFree,
  moreMenu,
  openTab,
  popoverHasFocus,
  pressKeys,
  rewriteState,
  rightClickCard,
  showPopover,
  signInLink,
  texts,
  waitForHidden,
  waitForText,
} from './popover-steps'
import { startAppTestEnv, type AppTestEnv, type RealApp } from './real-app'

let env: AppTestEnv
let app: RealApp

beforeAll(async () => {
  env = await startAppTestEnv()
  await rewriteState(env, DEMO_EMAIL)
  app = await env.startApp({ args: [await signInLink(env, DEMO_EMAIL)] })
  await app.waitForSelector('.pop-head .lvl', { displayed: false })
  // The demo account has a deadline within hours: the first state opens
  // Reminders, and a tab chosen before it would be switched away from.
  await waitForText(app, '.tab[aria-selected="true"]', /^Reminders/)
})

afterAll(async () => {
  await env?.close()
})

async function decisionsPosted(): Promise<number> {
  return (await env.standIn.journal()).filter((r) => r.method === 'POST' && r.path.endsWith('/decision')).length
}

async function firstCard(): Promise<string> {
  await showPopover(env, app)
  await openTab(app, 'Finds')
  const [title] = await texts(app, 'article.find .f-title')
  expect(title).toBeDefined()
  return title!
}

it('a click on the tray icon hides the popover and closes its card menu, which then chooses nothing', async () => {
  const title = await firstCard()
  const decisions = await decisionsPosted()
  // Up, holding the keyboard; its first item is "Take".
  await cardMenu(env, app, title, [])

  await env.tray.activate()
  await waitForHidden(app)
  await keyboardFree(env)
  // Return would choose "Take" in a menu still up.
  await pressKeys(env, ['Return'])

  // Shown again, the popover has the keyboard and the card is still there.
  await showPopover(env, app)
  await app.waitUntil(() => popoverHasFocus(app), 'the popover to show with the keyboard')
  expect(await texts(app, 'article.find .f-title')).toContain(title)
  expect(await decisionsPosted()).toBe(decisions)
})

it('a second start closes the card menu and gives the keyboard back to the popover', async () => {
  const title = await firstCard()
  await moreMenu(env, app, title, [])

  const second = await env.runSecondInstance(app.home, ['--from-a-second-start'])
  expect(second.code).toBe(0)
  await app.waitUntil(() => popoverHasFocus(app), 'the popover to show with the keyboard')
  expect(await texts(app, 'article.find .f-title')).toContain(title)
  // Last: finding the keyboard free takes it for a moment, which the
  // popover may take for a loss of the focus.
  await keyboardFree(env)
})

// The page's answers to its menus' popups, in the order they came; the
// recording starts at the first call.
async function popupAnswers(): Promise<string[]> {
  return app.evaluate(() => {
    const w = window as unknown as { e2ePopupAnswers?: string[] }
    if (!w.e2ePopupAnswers) {
      const answers: string[] = []
      w.e2ePopupAnswers = answers
      const original = window.fetch.bind(window)
      window.fetch = async (input, init) => {
        const response = await original(input, init)
        if (String(input).includes(encodeURIComponent('plugin:menu|popup'))) answers.push(await response.clone().text())
        return response
      }
    }
    return [...w.e2ePopupAnswers]
  })
}

it('a card menu asked for after the page hid the popover never shows: nothing holds the keyboard and nothing is chosen', async () => {
  const title = await firstCard()
  const decisions = await decisionsPosted()
  const before = (await popupAnswers()).length

  expect((await app.invoke('hide_popover')).ok).toBe(true)
  await waitForHidden(app)
  await rightClickCard(app, title)
  // Answered as dismissed, at once: no menu went up to be dismissed later.
  const answers = await app.waitUntil(async () => {
    const all = await popupAnswers()
    return all.length > before && all.slice(before)
  }, "the card menu's popup to be answered")
  expect(answers).toEqual(['null'])
  await keyboardFree(env)
  // Return would choose "Take" in a menu up over the empty screen.
  await pressKeys(env, ['Return'])

  await showPopover(env, app)
  expect(await texts(app, 'article.find .f-title')).toContain(title)
  expect(await decisionsPosted()).toBe(decisions)
})

it('signing out from the tray menu closes the card menu over the gate, and its items do nothing', async () => {
  const title = await firstCard()
  const decisions = await decisionsPosted()
  await cardMenu(env, app, title, [])

  await chooseTrayItem(env, app, 'Sign Out')
  await waitForText(app, '#gateTitle', 'Sign in')
  await keyboardFree(env)
  expect(await decisionsPosted()).toBe(decisions)
  expect(app.log()).not.toContain('render error')
})
