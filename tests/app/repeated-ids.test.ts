// Finds whose ids repeat, in the real application: a state of 60 finds of
// which 52 share one id draws one card for that id (the first sent) beside
// the 8 others, without breaking the page, and so does the next start, which
// begins from the stored copy of that state; a short list of repeated ids
// followed by an ordinary state shows exactly the ordinary state's cards.

import { afterAll, beforeAll, expect, it } from 'vitest'
import { DEMO_EMAIL } from '../e2e/stand-in'
import { openTab, rewriteState, showAnew, signInLink, waitForIconChanges, type StateDocument } from './popover-steps'
import { startAppTestEnv, type AppHome, type AppTestEnv, type RealApp } from './real-app'

let env: AppTestEnv
let app: RealApp
let home: AppHome

beforeAll(async () => {
  env = await startAppTestEnv()
})

afterAll(async () => {
  await env?.close()
})

interface Find {
  id: string
  title: string
}

// `repeated` finds share the id "ev-same", each with a tender of its own;
// the `others` have ids of their own.
function findsOf(repeated: number, others: number): Find[] {
  return [
    ...Array.from({ length: repeated }, (_, i) => ({ id: 'ev-same', title: `Shared id, tender ${i + 1}` })),
    ...Array.from({ length: others }, (_, i) => ({ id: `ev-own-${i + 1}`, title: `Own id, tender ${i + 1}` })),
  ]
}

// The account's own state, without deadlines (so the Finds tab stays open).
let base: StateDocument

// What the stand-in answers for the state from now on, as a server that
// repeats ids would: the account's state with these finds only, newest
// first in the order given.
async function serveFinds(finds: Find[]): Promise<void> {
  base ??= await rewriteState(env, DEMO_EMAIL, (state) => {
    state.reminders = []
    state.events = []
  })
  const now = Date.now()
  const events = finds.map((find, i) => ({
    id: find.id,
    kind: 'find',
    fit: 60,
    created_at: new Date(now - i * 60_000).toISOString(),
    tender: { id: `LV-RID-${i + 1}`, title: find.title, country: 'LV' },
  }))
  expect((await env.standIn.control('POST', 'state-body', { body: { ...base, events } })).status).toBe(200)
}

function renderErrors(): string[] {
  return app.log().split('\n').filter((line) => line.includes('render error'))
}

function cards(): Promise<{ ids: string[]; titles: string[]; count: string | null; broken: boolean }> {
  return app.evaluate(() => {
    const shown = [...document.querySelectorAll<HTMLElement>('article.find')]
    return {
      ids: shown.map((card) => card.dataset.id ?? ''),
      titles: shown.map((card) => card.querySelector('.f-title')?.textContent ?? ''),
      count: document.querySelector('.tab .count')?.textContent ?? null,
      broken: document.body.textContent?.includes('Something broke in the window.') ?? false,
    }
  })
}

// Waits until the Finds tab shows exactly these titles, in order.
async function waitForCards(titles: string[]): Promise<{ ids: string[]; titles: string[] }> {
  return app.waitUntil(async () => {
    const shown = await cards()
    if (shown.broken) throw new Error(`the page broke:\n${renderErrors().join('\n')}`)
    return JSON.stringify(shown.titles) === JSON.stringify(titles) && shown.count === String(titles.length) && shown
  }, `the Finds tab to show ${titles.length} cards`)
}

// A fetch of the state the stand-in now serves, as the popover makes when it
// comes into view.
async function refetch(): Promise<void> {
  const fetched = app.log().split('\n').filter((line) => line.includes('GET /api/fenik/state -> 200')).length
  await showAnew(app)
  await app.waitForLog('GET /api/fenik/state -> 200', { count: fetched + 1 })
}

it('draws 60 finds of which 52 share an id as 9 cards, the first of the shared id kept', async () => {
  const finds = findsOf(52, 8)
  await serveFinds(finds)
  home = env.newHome()
  app = await env.startApp({ home, args: [await signInLink(env, DEMO_EMAIL)] })
  await app.waitForSelector('.pop-head .lvl', { displayed: false })
  await openTab(app, 'Finds')
  const shown = await waitForCards([finds[0]!.title, ...finds.slice(52).map((find) => find.title)])
  expect(shown.ids).toEqual(['ev-same', ...finds.slice(52).map((find) => find.id)])
  // Kept for the next start as it was drawn.
  await app.waitUntil(
    () => app.evaluate(() => (JSON.parse(window.localStorage.getItem('fenik:state') ?? 'null') as { data?: { events?: unknown[] } } | null)?.data?.events?.length === 9),
    'the stored copy of the 9 finds',
  )
  // The menu-bar pet goes on.
  await waitForIconChanges(env, app, 3)
  expect(renderErrors()).toEqual([])
})

it('starts again from the stored copy and the fetched state without breaking', async () => {
  await app.quit()
  expect(app.exitCode()).toBe(0)
  app = await env.startApp({ home })
  await app.waitForSelector('.pop-head .lvl', { displayed: false })
  await openTab(app, 'Finds')
  const finds = findsOf(52, 8)
  const expected = [finds[0]!.title, ...finds.slice(52).map((find) => find.title)]
  await waitForCards(expected)
  // The state fetched after the start (the stored copy is old by now) draws
  // the same.
  await refetch()
  await waitForCards(expected)
  expect(renderErrors()).toEqual([])
})

it('shows exactly the current cards after a short list of repeated ids', async () => {
  const short = findsOf(40, 0)
  await serveFinds(short)
  await refetch()
  await waitForCards([short[0]!.title])

  const ordinary = findsOf(0, 46)
  await serveFinds(ordinary)
  await refetch()
  const shown = await waitForCards(ordinary.map((find) => find.title))
  expect(new Set(shown.ids).size).toBe(46)
  expect(renderErrors()).toEqual([])
})
