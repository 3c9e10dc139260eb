import fc from 'fast-check'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { NotifyMode, Prefs } from '../../../frontend/core/prefs'
import { MemoryStorage, ThrowingStorage, useStorage } from '../storage'
import {
  HOUR,
  MINUTE,
  award,
  competitor,
  find,
  installBrowserNotification,
  loadPage,
  reminder,
  state,
  type NotifyModule,
  type StateShape,
} from './fixtures'

const prefs = (notifyMode: NotifyMode = 'fit', quietEnabled = true): Prefs => ({ notifyMode, quietEnabled })
// Whose record: the signed-in user's id.
const ME = 'user-me'
const OTHER = 'user-other'
const running = { account: ME, first: false, paused: false }
// Local noon: outside the default quiet hours, inside these.
const NOON_QUIET = { start: '11:00', end: '13:00' }

let storage: MemoryStorage
let page: NotifyModule
let browser: ReturnType<typeof installBrowserNotification>

function records(): { id: string; account?: string }[] {
  return JSON.parse(storage.getItem('fenik:notified') ?? '[]') as { id: string; account?: string }[]
}

// The ids stored for `account`, oldest first.
function stored(account = ME): string[] {
  return records()
    .filter((record) => record.account === account)
    .map((record) => record.id)
}

function owned(ids: readonly string[], account = ME): { id: string; account: string }[] {
  return ids.map((id) => ({ id, account }))
}

beforeEach(async () => {
  vi.useFakeTimers({ now: new Date(2025, 2, 10, 12, 0, 0) })
  storage = new MemoryStorage()
  // Level 1, every state's default, is already announced.
  storage.setItem('fenik:notified', JSON.stringify(owned(['level:1'])))
  useStorage(storage)
  browser = installBrowserNotification('granted')
  page = await loadPage()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

describe('what each setting lets through', () => {
  // One item of every kind; the reminder is due in 20 minutes.
  const everything = (): StateShape => ({
    events: [
      find('f1', { fit: 95 }),
      award('a1', { won: true, title: 'Bridge', value: 1000 }),
      competitor('c1', { company: 'Rival Ltd', region: 'LV' }),
    ],
    reminders: [reminder('r1', 20 * MINUTE)],
    level: 2,
  })
  const ALL = ['find', 'deadline', 'award', 'competitor', 'level']

  const cases: { name: string; prefs: Prefs; quiet?: boolean; first?: boolean; paused?: boolean; kinds: string[] }[] = [
    { name: 'all', prefs: prefs('all'), kinds: ALL },
    { name: 'fit', prefs: prefs('fit'), kinds: ALL },
    { name: 'deadlines', prefs: prefs('deadlines'), kinds: ['deadline'] },
    { name: 'all in quiet hours', prefs: prefs('all'), quiet: true, kinds: ['deadline'] },
    { name: 'fit in quiet hours', prefs: prefs('fit'), quiet: true, kinds: ['deadline'] },
    { name: 'deadlines in quiet hours', prefs: prefs('deadlines'), quiet: true, kinds: ['deadline'] },
    { name: 'quiet hours switched off', prefs: prefs('all', false), quiet: true, kinds: ALL },
    { name: 'the first state', prefs: prefs('all'), first: true, kinds: [] },
    { name: 'paused', prefs: prefs('all'), paused: true, kinds: [] },
  ]

  it.each(cases)('$name', async ({ prefs: p, quiet = false, first = false, paused = false, kinds }) => {
    const items = await page.notifyNew(state({ ...everything(), quiet: quiet ? NOON_QUIET : undefined }), p, { account: ME, first, paused })
    expect(items.map((item) => item.kind)).toEqual(kinds)
    expect(browser.shown.map((s) => s.title)).toEqual(items.map((item) => item.title))
    // Met once, handled for good, shown or not.
    expect(stored()).toEqual(['level:1', 'find:f1', 'rem:r1', 'award:a1', 'comp:c1', 'level:2'])
    expect(await page.notifyNew(state(everything()), prefs('all'), running)).toEqual([])
  })

  it('announces a deadline in quiet hours as due in 1 hour', async () => {
    const [item] = await page.notifyNew(state({ ...everything(), quiet: NOON_QUIET }), prefs('all'), running)
    expect(item?.title).toBe('Submission deadline in 1 hour')
  })
})

it('in the mode "fit" announces a fit of 70 and records one of 69 for good', async () => {
  const items = await page.notifyNew(state({ events: [find('low', { fit: 69 }), find('ok', { fit: 70 })] }), prefs('fit'), running)
  expect(items.map((item) => item.id)).toEqual(['find:ok'])
  expect(stored()).toEqual(expect.arrayContaining(['find:low', 'find:ok']))
  expect(await page.notifyNew(state({ events: [find('low', { fit: 69 })] }), prefs('all'), running)).toEqual([])
})

it('records a find met already seen without announcing it', async () => {
  const items = await page.notifyNew(state({ events: [find('old', { seen: true })] }), prefs('all'), running)
  expect(items).toEqual([])
  expect(stored()).toEqual(['level:1', 'find:old'])
})

it('announces two finds in one run, newest first, each with its card to focus', async () => {
  const older = { ...find('older'), created_at: new Date(Date.now() - 2 * HOUR).toISOString() }
  const items = await page.notifyNew(state({ events: [older, find('newer')] }), prefs('all'), running)
  expect(items.map((item) => item.focusId)).toEqual(['newer', 'older'])
  expect(browser.shown).toHaveLength(2)
})

describe('texts', () => {
  const one = async (shape: StateShape) => {
    const items = await page.notifyNew(state(shape), prefs('all'), running)
    return items[0]
  }

  it.each([
    { name: 'title, flag and value', shape: { country: 'LV', value: 120_000 }, body: 'Riga roads. \u{1F1F1}\u{1F1FB} €120,000' },
    { name: 'no country and no value', shape: {}, body: 'Riga roads.' },
  ])('a find with $name', async ({ shape, body }) => {
    expect(await one({ events: [find('f', { fit: 82, title: 'Riga roads', ...shape })] })).toEqual({
      kind: 'find',
      id: 'find:f',
      title: 'New match, fit 82',
      body,
      focusId: 'f',
    })
  })

  it.each([
    { due: 20 * MINUTE, title: 'Submission deadline in 1 hour' },
    { due: HOUR + 29 * MINUTE, title: 'Submission deadline in 1 hour' },
    { due: HOUR + 31 * MINUTE, title: 'Submission deadline in 2 hours' },
    { due: -3 * HOUR, title: 'Submission deadline in 1 hour' },
    { due: 47 * HOUR, title: 'Submission deadline in 47 hours' },
  ])('a deadline due in $due ms: $title', async ({ due, title }) => {
    expect(await one({ reminders: [reminder('r', due, 'Riga roads')] })).toEqual({
      kind: 'deadline',
      id: 'rem:r',
      title,
      body: 'Riga roads',
    })
  })

  it('a deadline without a tender names the reminder, and one 48 hours away is not urgent', async () => {
    const items = await page.notifyNew(
      state({ reminders: [reminder('near', 2 * HOUR), reminder('far', 48 * HOUR)] }),
      prefs('all'),
      running,
    )
    expect(items.filter((item) => item.kind === 'deadline')).toEqual([
      { kind: 'deadline', id: 'rem:near', title: 'Submission deadline in 2 hours', body: 'Reminder near' },
    ])
    expect(stored()).not.toContain('rem:far')
  })

  const won = (bidders: unknown) => award('a', { won: true, title: 'Bridge', value: 50_000, bidders })
  it.each([
    { bidders: null, body: '€50,000. The award was published today.' },
    { bidders: 1, body: '€50,000. The award was published today.' },
    { bidders: 2, body: '€50,000. You beat 1 other bidder. The award was published today.' },
    { bidders: 5, body: '€50,000. You beat 4 other bidders. The award was published today.' },
  ])('a won award with $bidders bidders', async ({ bidders, body }) => {
    expect(await one({ events: [won(bidders)] })).toEqual({ kind: 'award', id: 'award:a', title: 'You won Bridge', body })
  })

  it.each([
    { winner: 'Acme', body: '€50,000. Won by Acme.' },
    { winner: null, body: '€50,000. See who won in Zolva.' },
  ])('an award won by $winner', async ({ winner, body }) => {
    const item = await one({ events: [award('a', { won: false, title: 'Bridge', value: 50_000, winner })] })
    expect(item).toMatchObject({ title: 'Award published: Bridge', body })
  })

  it.each([
    { payload: { company: 'Rival', region: 'LV', times: 1 }, body: 'Rival won in Latvia 1 time in the last 90 days.' },
    {
      payload: { company: 'Rival', times: 3, under_estimate_pct: 12 },
      body: 'Rival won in your markets 3 times in the last 90 days. They usually come in 12% under the estimate.',
    },
  ])('a competitor: $body', async ({ payload, body }) => {
    expect(await one({ events: [competitor('c', payload)] })).toEqual({
      kind: 'competitor',
      id: 'comp:c',
      title: 'A competitor is active in your niche',
      body,
    })
  })

  it('a level', async () => {
    expect(await one({ level: 4 })).toEqual({
      kind: 'level',
      id: 'level:4',
      title: 'Fenik reached level 4',
      body: 'Your picks just got sharper. Tenders you keep passing on will stay out of your way.',
    })
  })
})

describe('the handled-id record', () => {
  it('keeps the newest 500: the 501st id pushes the oldest out', async () => {
    const old = Array.from({ length: 499 }, (_, i) => `old:${i}`)
    storage.setItem('fenik:notified', JSON.stringify(owned(old)))
    await page.notifyNew(state({ events: [find('new')] }), prefs('all'), running)
    expect(stored()).toEqual([...old.slice(1), 'find:new', 'level:1'])
  })

  it('keeps every item of a state larger than that, so the next state announces none of them again', async () => {
    const finds = Array.from({ length: 700 }, (_, i) => find(`f${i}`))
    await page.notifyNew(state({ events: finds }), prefs('all', false), { ...running, first: true })
    expect(stored()).toHaveLength(701)
    const next = await page.notifyNew(state({ events: [...finds, find('new')] }), prefs('all', false), running)
    expect(next.map((item) => item.id)).toEqual(['find:new'])
    expect(browser.shown).toHaveLength(1)
  })

  it('lets an id of no longer current items go once 500 newer ones follow', async () => {
    const old = Array.from({ length: 600 }, (_, i) => `old:${i}`)
    storage.setItem('fenik:notified', JSON.stringify(owned(old)))
    await page.notifyNew(state({ events: [find('new')] }), prefs('all'), running)
    expect(stored()).toEqual([...old.slice(102), 'find:new', 'level:1'])
  })

  it.each([
    { name: 'that cannot be parsed', text: '["find:f"' },
    { name: 'that is not a list', text: '{"find:f":true}' },
  ])('reads a record $name as empty', async ({ text }) => {
    storage.setItem('fenik:notified', text)
    expect(await page.notifyNew(state({ events: [find('f')] }), prefs('all'), running)).toHaveLength(2)
  })

  it('still chooses and shows when storage fails', async () => {
    useStorage(new ThrowingStorage())
    const items = await page.notifyNew(state({ events: [find('f')] }), prefs('all'), running)
    expect(items.map((item) => item.id)).toEqual(['find:f', 'level:1'])
    expect(browser.shown).toHaveLength(2)
  })
})

describe("each account's own record", () => {
  const as = (account: string) => ({ ...running, account })
  // What demo@ was told, and then test@ on the same machine: a level and a
  // find id that the server gives both.
  const shared = (own?: string) => state({ events: [find('same-id-1'), ...(own ? [find(own)] : [])], level: 4 })

  it('what one account was told never silences another, and each keeps its own', async () => {
    expect((await page.notifyNew(shared(), prefs('all'), as(OTHER))).map((item) => item.id)).toEqual(['find:same-id-1', 'level:4'])
    const told = await page.notifyNew(shared('own'), prefs('all'), as(ME))
    expect(told.map((item) => item.id)).toEqual(['find:same-id-1', 'find:own', 'level:4'])
    expect(browser.shown.map((s) => s.title)).toEqual([
      'New match, fit 80',
      'Fenik reached level 4',
      'New match, fit 80',
      'New match, fit 80',
      'Fenik reached level 4',
    ])
    expect(await page.notifyNew(shared('own'), prefs('all'), as(OTHER))).toEqual([
      expect.objectContaining({ id: 'find:own' }),
    ])
    expect(await page.notifyNew(shared('own'), prefs('all'), as(ME))).toEqual([])
    expect(stored(OTHER)).toEqual(['find:same-id-1', 'level:4', 'find:own'])
  })

  it("keeps each account's newest 500: one account's ids never push out another's", async () => {
    const theirs = Array.from({ length: 500 }, (_, i) => `theirs:${i}`)
    const mine = Array.from({ length: 499 }, (_, i) => `mine:${i}`)
    storage.setItem('fenik:notified', JSON.stringify([...owned(theirs, OTHER), ...owned(mine)]))
    await page.notifyNew(state({ events: [find('a'), find('b')] }), prefs('all'), running)
    expect(stored()).toEqual([...mine.slice(2), 'find:a', 'find:b', 'level:1'])
    expect(stored(OTHER)).toEqual(theirs)
  })

  it('reads ids stored without an owner as nobody\'s and drops them at the next write', async () => {
    storage.setItem('fenik:notified', JSON.stringify(['find:f', 'level:1', { id: 'find:g' }, { id: 'find:h', account: '' }, ...owned(['find:k'])]))
    const items = await page.notifyNew(state({ events: [find('f'), find('g'), find('h'), find('k')] }), prefs('all'), running)
    expect(items.map((item) => item.id)).toEqual(['find:f', 'find:g', 'find:h', 'level:1'])
    expect(records()).toEqual(owned(['find:k', 'find:f', 'find:g', 'find:h', 'level:1']))
  })

  // Runs of two accounts interleaved: each is told exactly what it would be
  // told alone on the machine.
  it('tells each account what it would be told alone, however their runs interleave', async () => {
    const run = fc.record({
      account: fc.constantFrom(ME, OTHER),
      finds: fc.uniqueArray(fc.constantFrom('a', 'b', 'c', 'd'), { maxLength: 4 }),
      level: fc.integer({ min: 1, max: 4 }),
    })
    await fc.assert(
      fc.asyncProperty(fc.array(run, { maxLength: 8 }), async (runs) => {
        const told = async (only?: string): Promise<string[]> => {
          storage.clear()
          const ids: string[] = []
          for (const { account, finds, level } of runs) {
            if (only !== undefined && account !== only) continue
            const items = await page.notifyNew(state({ events: finds.map((id) => find(id)), level }), prefs('all'), as(account))
            ids.push(...items.map((item) => `${account} ${item.id}`))
          }
          return ids
        }
        const together = await told()
        for (const account of [ME, OTHER]) {
          expect(together.filter((id) => id.startsWith(`${account} `))).toEqual(await told(account))
        }
      }),
    )
  })
})

it('lets two overlapping runs neither lose nor repeat an id', async () => {
  const first = page.notifyNew(state({ events: [find('f1')], level: 3 }), prefs('all'), running)
  const second = page.notifyNew(state({ events: [find('f1'), find('f2')], level: 3 }), prefs('all'), running)
  expect((await first).map((item) => item.id)).toEqual(['find:f1', 'level:3'])
  expect((await second).map((item) => item.id)).toEqual(['find:f2'])
  expect(stored()).toEqual(['level:1', 'find:f1', 'level:3', 'find:f2'])
  expect(browser.shown.map((s) => s.title)).toHaveLength(3)
})

it('warns "notify" for an item that fails and shows the next', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  browser.Notification.failFor = 'New match, fit 80'
  const items = await page.notifyNew(state({ events: [find('f')], level: 2 }), prefs('all'), running)
  expect(items).toHaveLength(2)
  expect(warn).toHaveBeenCalledWith('notify', expect.objectContaining({ message: 'cannot show New match, fit 80' }))
  expect(browser.shown.map((s) => s.title)).toEqual(['Fenik reached level 2'])
})

it('answers the chosen items without showing them when permission is refused', async () => {
  browser.Notification.permission = 'denied'
  const items = await page.notifyNew(state({ events: [find('f')] }), prefs('all'), running)
  expect(items).toHaveLength(1)
  expect(browser.shown).toEqual([])
})
