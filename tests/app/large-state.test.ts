// A state of 10,000 finds in the real application: the Finds tab shows it,
// and the page goes on answering while it is shown: the last card is reached
// by scrolling, the keyboard moves from card to card up the list past the
// cards first rendered, and a card is swiped away and taken. How fast is the
// benchmark's matter (bench/finds); each step here only has the usual limit.

import { afterAll, beforeAll, expect, it } from 'vitest'
import { manyFindsState } from '../../devserver/many-finds.mjs'
import { DEMO_EMAIL } from '../e2e/stand-in'
import { showPopover, signInLink } from './popover-steps'
import { startAppTestEnv, type AppTestEnv, type RealApp } from './real-app'

const FINDS = 10_000
const SHIFT = '\uE008'
const TAB = '\uE004'
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf'

let env: AppTestEnv
let app: RealApp

beforeAll(async () => {
  env = await startAppTestEnv()
})

afterAll(async () => {
  await env?.close()
})

// The cards the page makes of the generated finds, in order: one per
// tender, named by its first lot's event (the lots of a tender fit alike).
function cardIds(): string[] {
  const events = manyFindsState(Date.now(), FINDS).events as { id: string; kind: string; tender: { id: string } }[]
  const first = new Map<string, string>()
  for (const event of events) {
    const key = event.tender?.id.replace(/_\d+$/, '')
    if (event.kind === 'find' && !first.has(key)) first.set(key, event.id)
  }
  return [...first.values()]
}

// The cards in the page, in order; those the panel shows at least in part,
// and those it shows whole.
function shownCards(): Promise<{ ids: string[]; inView: string[]; whole: string[] }> {
  return app.evaluate(() => {
    const panel = document.querySelector('.panel')!.getBoundingClientRect()
    const cards = [...document.querySelectorAll<HTMLElement>('article.find')].map((card) => ({
      id: card.dataset.id!,
      box: card.getBoundingClientRect(),
    }))
    return {
      ids: cards.map((card) => card.id),
      inView: cards.filter(({ box }) => box.height > 0 && box.bottom > panel.top && box.top < panel.bottom).map((card) => card.id),
      whole: cards.filter(({ box }) => box.height > 0 && box.top >= panel.top - 1 && box.bottom <= panel.bottom + 1).map((card) => card.id),
    }
  })
}

// Shift+Tab as the keyboard sends it, to whatever holds the focus.
async function shiftTab(): Promise<void> {
  await app.driver.performActions([
    {
      type: 'key',
      id: 'keyboard',
      actions: [
        { type: 'keyDown', value: SHIFT },
        { type: 'keyDown', value: TAB },
        { type: 'keyUp', value: TAB },
        { type: 'keyUp', value: SHIFT },
      ],
    },
  ])
}

function focusedCard(): Promise<string | null> {
  return app.evaluate(() => document.activeElement?.closest<HTMLElement>('article.find')?.dataset.id ?? null)
}

it('shows 10,000 finds and goes on answering: scrolling, the keyboard and a swipe reach every card', async () => {
  const ids = cardIds()
  const made = await env.standIn.control('POST', 'many-finds', { email: DEMO_EMAIL, count: FINDS })
  expect(made.status).toBe(200)
  app = await env.startApp()
  await app.waitForLog('[web] getSession: none')
  await showPopover(env, app)
  expect((await env.runSecondInstance(app.home, [await signInLink(env, DEMO_EMAIL)])).code).toBe(0)

  // The Finds tab counts every card and shows the first ones, in order.
  await app.waitUntil(
    () => app.evaluate((count: string) => document.querySelector('.tab .count')?.textContent === count, String(ids.length)),
    'the Finds tab to count every card',
  )
  const top = await app.waitUntil(async () => {
    const shown = await shownCards()
    return shown.whole.length > 0 && shown
  }, 'the first cards')
  expect(top.ids).toEqual(ids.slice(0, top.ids.length))
  expect(top.whole[0]).toBe(ids[0])

  // Scrolled to the end, the last cards are there, in order.
  await app.evaluate(() => {
    const panel = document.querySelector('.panel')!
    panel.scrollTop = panel.scrollHeight
  })
  const last = ids[ids.length - 1]!
  const bottom = await app.waitUntil(async () => {
    const shown = await shownCards()
    return shown.whole.includes(last) && shown
  }, 'the last card to be in view')
  const from = ids.indexOf(bottom.ids[0]!)
  expect(bottom.ids).toEqual(ids.slice(from, from + bottom.ids.length))

  // From the last card's title, Shift+Tab goes up the list a card at a time
  // (its More button, then the title of the card above), well past the cards
  // rendered when the keyboard started.
  await app.evaluate((id: string) => document.querySelector<HTMLElement>(`article.find[data-id="${id}"] .f-title`)!.focus(), last)
  expect(await focusedCard()).toBe(last)
  const steps = 12
  for (let i = 1; i <= steps; i++) {
    await shiftTab()
    await shiftTab()
    const expected = ids[ids.length - 1 - i]!
    await app.waitUntil(async () => (await focusedCard()) === expected, `the keyboard to reach card ${expected}`)
  }
  const reached = ids[ids.length - 1 - steps]!
  expect((await shownCards()).inView).toContain(reached)
  expect(bottom.ids).not.toContain(reached)

  // A card in view swiped to the right is taken: a decision for each of its
  // events, and the count goes down by one.
  const swiped = (await shownCards()).whole[0]!
  const card = await app.waitForSelector(`article.find[data-id="${swiped}"]`)
  await app.driver.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: { [ELEMENT_KEY]: card }, x: -60, y: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerMove', origin: 'pointer', x: 30, y: 0, duration: 50 },
        { type: 'pointerMove', origin: 'pointer', x: 60, y: 0, duration: 50 },
        { type: 'pointerMove', origin: 'pointer', x: 60, y: 0, duration: 50 },
        { type: 'pointerUp', button: 0 },
      ],
    },
  ])
  await app.driver.releaseActions()
  await app.waitUntil(
    () => app.evaluate((count: string) => document.querySelector('.tab .count')?.textContent === count, String(ids.length - 1)),
    'the count to go down by the card taken',
  )
  const decided = (await env.standIn.journal()).filter((r) => r.method === 'POST' && r.path.endsWith('/decision'))
  expect(decided.map((r) => r.path)).toContain(`/api/fenik/events/${swiped}/decision`)
  expect(decided.every((r) => r.status === 200)).toBe(true)
  expect((await shownCards()).ids).not.toContain(swiped)
})
