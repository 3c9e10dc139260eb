import { act, createElement } from 'react'
import { createRoot } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { SnoozeEntry } from '../../../frontend/notifications'
import { MemoryStorage, ThrowingStorage, useStorage } from '../storage'
import { HOUR, loadPage } from './fixtures'

globalThis.IS_REACT_ACT_ENVIRONMENT = true

const NOW = Date.UTC(2025, 2, 10, 12, 0, 0)
const iso = (ms: number): string => new Date(ms).toISOString()
// The signed-in account, and another that signed in on this machine before.
const A = 'user-a'
const B = 'user-b'

function entry(id: string, untilMs: number): SnoozeEntry {
  return { id, title: `Tender ${id}`, url: '', country: null, until: iso(untilMs) }
}

let storage: MemoryStorage

function stored(key: string): unknown {
  return JSON.parse(storage.getItem(key) ?? 'null')
}

function of(account: string, ...entries: SnoozeEntry[]): (SnoozeEntry & { account: string })[] {
  return entries.map((e) => ({ ...e, account }))
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'], now: NOW })
  storage = new MemoryStorage()
  useStorage(storage)
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('the snooze store', () => {
  it('keeps one entry for a find snoozed twice: the new one, at the end', async () => {
    const { addSnooze, getSnoozes } = await loadPage()
    addSnooze(A, entry('a', NOW + HOUR))
    addSnooze(A, entry('b', NOW + HOUR))
    addSnooze(A, entry('a', NOW + 24 * HOUR))
    const expected = [entry('b', NOW + HOUR), entry('a', NOW + 24 * HOUR)]
    expect(getSnoozes(A)).toEqual(of(A, ...expected))
    expect(stored('fenik:snoozed')).toEqual(of(A, ...expected))
  })

  it('reads only entries with an id and a time, and drops those whose time has passed', async () => {
    storage.setItem(
      'fenik:snoozed',
      JSON.stringify([
        { id: 'no-until', title: 'x', url: '', country: null, account: A },
        { id: '', until: iso(NOW + HOUR), account: A },
        'not an entry',
        ...of(A, entry('past', NOW - 1), entry('now', NOW), { ...entry('garbled', NOW), until: 'soon' }, entry('live', NOW + HOUR)),
      ]),
    )
    const { getSnoozes } = await loadPage()
    expect(getSnoozes(A).map((e) => e.id)).toEqual(['live'])
  })

  it('reads a field of the wrong type as absent, and an account that is no text as none', async () => {
    const until = iso(NOW + HOUR)
    storage.setItem(
      'fenik:snoozed',
      JSON.stringify([
        { id: 'odd', title: { x: 1 }, url: 5, country: 7, until, account: A, extra: [1] },
        { id: 'list', title: ['a'], url: null, country: { code: 'LV' }, until, account: A },
        { id: 'fine', title: 'Roads', url: 'https://zolva.example/t/1', country: 'LV', until, account: A },
        { id: 'unowned', title: 5, until, account: 42 },
        { id: 42, title: 'id no text', until, account: A },
        { id: 'when', title: 'until no text', until: Date.now() + HOUR, account: A },
      ]),
    )
    const { claimUnownedRecords, getSnoozes } = await loadPage()
    expect(getSnoozes(A)).toEqual([
      { id: 'odd', title: '', url: '', country: null, until, account: A },
      { id: 'list', title: '', url: '', country: null, until, account: A },
      { id: 'fine', title: 'Roads', url: 'https://zolva.example/t/1', country: 'LV', until, account: A },
    ])
    // A record whose account is no text is nobody's: the next account to sign
    // in takes it, read the same way.
    claimUnownedRecords(B)
    expect(getSnoozes(B)).toEqual([{ id: 'unowned', title: '', url: '', country: null, until, account: B }])
  })

  it('shows one entry per find: of entries stored for the same find, the last', async () => {
    storage.setItem(
      'fenik:snoozed',
      JSON.stringify([...of(A, entry('a', NOW + HOUR), entry('b', NOW + HOUR), entry('a', NOW + 2 * HOUR)), ...of(B, entry('a', NOW + 3 * HOUR))]),
    )
    const { getSnoozes, removeReturnedSnoozes } = await loadPage()
    expect(getSnoozes(A)).toEqual(of(A, entry('b', NOW + HOUR), entry('a', NOW + 2 * HOUR)))
    removeReturnedSnoozes(A, ['b'])
    expect(stored('fenik:snoozed')).toEqual([...of(B, entry('a', NOW + 3 * HOUR)), ...of(A, entry('a', NOW + 2 * HOUR))])
  })

  it.each([
    { name: 'unparsable text', text: '[{"id":' },
    { name: 'an object', text: '{"id":"a"}' },
  ])('reads $name as an empty list', async ({ text }) => {
    storage.setItem('fenik:snoozed', text)
    const { getSnoozes } = await loadPage()
    expect(getSnoozes(A)).toEqual([])
  })

  it('drops finds that are back and entries whose time has passed since', async () => {
    const { addSnooze, getSnoozes, removeReturnedSnoozes } = await loadPage()
    addSnooze(A, entry('back', NOW + 5 * HOUR))
    addSnooze(A, entry('soon', NOW + HOUR))
    addSnooze(A, entry('later', NOW + 5 * HOUR))
    vi.setSystemTime(NOW + HOUR)
    removeReturnedSnoozes(A, ['back', 'unrelated'])
    expect(getSnoozes(A).map((e) => e.id)).toEqual(['later'])
    expect(stored('fenik:snoozed')).toEqual(of(A, entry('later', NOW + 5 * HOUR)))
  })

  it('writes nothing and tells nobody when nothing is dropped', async () => {
    const { addSnooze, getSnoozes, removeReturnedSnoozes, subscribeSnoozes } = await loadPage()
    addSnooze(A, entry('a', NOW + HOUR))
    const before = getSnoozes(A)
    const listener = vi.fn()
    subscribeSnoozes(listener)
    const setItem = vi.spyOn(storage, 'setItem')
    removeReturnedSnoozes(A, ['other'])
    expect(getSnoozes(A)).toBe(before)
    expect(listener).not.toHaveBeenCalled()
    expect(setItem).not.toHaveBeenCalled()
  })

  it('keeps the list for the page when storage fails', async () => {
    useStorage(new ThrowingStorage())
    const { addSnooze, getSnoozes } = await loadPage()
    addSnooze(A, entry('a', NOW + HOUR))
    expect(getSnoozes(A).map((e) => e.id)).toEqual(['a'])
  })

  it('re-renders the users of useSnoozes in the write itself', async () => {
    const { addSnooze, useSnoozes } = await loadPage()
    const seen: string[][] = []
    function Probe(): null {
      seen.push(useSnoozes(A).map((e) => e.id))
      return null
    }
    const root = createRoot(document.createElement('div'))
    await act(async () => root.render(createElement(Probe)))
    act(() => addSnooze(A, entry('a', NOW + HOUR)))
    expect(seen.at(-1)).toEqual(['a'])
    await act(async () => root.unmount())
  })
})

describe("one account's snoozes", () => {
  it("shows, counts and removes only the signed-in account's entries; the others' stay stored as they were", async () => {
    const others = of(B, entry('b-live', NOW + HOUR), entry('b-expired', NOW - HOUR))
    storage.setItem('fenik:snoozed', JSON.stringify([...others, ...of(A, entry('a-1', NOW + HOUR))]))
    const { addSnooze, getSnoozes, removeReturnedSnoozes } = await loadPage()
    expect(getSnoozes(A).map((e) => e.id)).toEqual(['a-1'])

    addSnooze(A, entry('a-2', NOW + HOUR))
    // B's finds in A's feed end none of B's snoozes.
    removeReturnedSnoozes(A, ['a-1', 'b-live', 'b-expired'])
    expect(getSnoozes(A).map((e) => e.id)).toEqual(['a-2'])
    expect(stored('fenik:snoozed')).toEqual([...others, ...of(A, entry('a-2', NOW + HOUR))])
    expect(getSnoozes(B).map((e) => e.id)).toEqual(['b-live'])
  })

  it("keeps each account's newest 500 as read and as written, the new snooze among them, and the others' as they were", async () => {
    const theirs = of(B, entry('b-1', NOW + HOUR), entry('b-2', NOW - HOUR))
    // 20,000 of A's, stored oldest first, each coming back a minute later
    // than the one before; the newest 600 have come back already but for
    // the last: a find that is back never takes the place of one waiting.
    const mine = of(A, ...Array.from({ length: 20_000 }, (_, i) => entry(`a${i}`, i >= 19_400 && i < 19_999 ? NOW - HOUR : NOW + HOUR + i * 60_000)))
    storage.setItem('fenik:snoozed', JSON.stringify([...theirs, ...mine]))
    const { addSnooze, getSnoozes } = await loadPage()
    const waiting = [...mine.slice(18_901, 19_400), mine[19_999]!].map((e) => e.id)
    expect(getSnoozes(A).map((e) => e.id)).toEqual(waiting)
    expect(getSnoozes(B).map((e) => e.id)).toEqual(['b-1'])

    addSnooze(A, entry('a-new', NOW + 2 * HOUR))
    const now = [...waiting.slice(1), 'a-new']
    expect(getSnoozes(A).map((e) => e.id)).toEqual(now)
    const written = stored('fenik:snoozed') as (SnoozeEntry & { account: string })[]
    expect(written.filter((e) => e.account === A).map((e) => e.id)).toEqual(now)
    expect(written.filter((e) => e.account === B)).toEqual(theirs)
  })

  it('gives entries stored without an account to the first account that claims them, and to no other', async () => {
    storage.setItem('fenik:snoozed', JSON.stringify([entry('old', NOW + HOUR), ...of(B, entry('b', NOW + HOUR))]))
    const { claimUnownedRecords, getSnoozes } = await loadPage()
    expect(getSnoozes(A)).toEqual([])
    claimUnownedRecords(A)
    claimUnownedRecords(B)
    expect(getSnoozes(A).map((e) => e.id)).toEqual(['old'])
    expect(getSnoozes(B).map((e) => e.id)).toEqual(['b'])
    expect(stored('fenik:snoozed')).toEqual([...of(A, entry('old', NOW + HOUR)), ...of(B, entry('b', NOW + HOUR))])
  })

  it("re-renders a user of useSnoozes with the other account's list when the account changes", async () => {
    storage.setItem('fenik:snoozed', JSON.stringify([...of(A, entry('a', NOW + HOUR)), ...of(B, entry('b', NOW + HOUR))]))
    const { useSnoozes } = await loadPage()
    const seen: string[][] = []
    function Probe({ account }: { account: string }): null {
      seen.push(useSnoozes(account).map((e) => e.id))
      return null
    }
    const root = createRoot(document.createElement('div'))
    await act(async () => root.render(createElement(Probe, { account: A })))
    await act(async () => root.render(createElement(Probe, { account: B })))
    expect(seen.at(0)).toEqual(['a'])
    expect(seen.at(-1)).toEqual(['b'])
    await act(async () => root.unmount())
  })
})

describe('the pass-reason log', () => {
  it("keeps each account's last 500: one account's passes never push out another's", async () => {
    const theirs = Array.from({ length: 3 }, (_, i) => ({ id: `b${i}`, reason: 'Other', at: iso(NOW - 2 * HOUR), account: B }))
    const mine = Array.from({ length: 500 }, (_, i) => ({ id: `a${i}`, reason: 'Other', at: iso(NOW - HOUR), account: A }))
    storage.setItem('fenik:pass-reasons', JSON.stringify([...theirs, ...mine]))
    const { recordPassReason } = await loadPage()
    recordPassReason(A, 'a-new', 'Wrong region')
    recordPassReason(B, 'b-new', 'Bad buyer')
    expect(stored('fenik:pass-reasons')).toEqual([
      ...theirs,
      ...mine.slice(1),
      { id: 'a-new', reason: 'Wrong region', at: iso(NOW), account: A },
      { id: 'b-new', reason: 'Bad buyer', at: iso(NOW), account: B },
    ])
  })

  it('gives records stored without an account to the first account that claims them', async () => {
    storage.setItem('fenik:pass-reasons', JSON.stringify([{ id: 'old', reason: 'Too big', at: iso(NOW - HOUR) }]))
    const { claimUnownedRecords, recordPassReason } = await loadPage()
    claimUnownedRecords(A)
    recordPassReason(B, 'b', 'Other')
    expect(stored('fenik:pass-reasons')).toEqual([
      { id: 'old', reason: 'Too big', at: iso(NOW - HOUR), account: A },
      { id: 'b', reason: 'Other', at: iso(NOW), account: B },
    ])
  })

  it('drops records it cannot use, and reads a field of the wrong type as absent', async () => {
    const at = iso(NOW - HOUR)
    storage.setItem(
      'fenik:pass-reasons',
      JSON.stringify([
        'no record',
        [{ id: 'in a list', reason: 'Other', at }],
        { id: { x: 1 }, reason: 'Other', at, account: A },
        { id: 'no reason', reason: 7, at, account: A },
        { id: 'no time', reason: 'Other', account: A },
        { id: 'odd account', reason: 'Too big', at, account: 42 },
        { id: 'mine', reason: 'Other', at, account: A },
      ]),
    )
    const { claimUnownedRecords } = await loadPage()
    claimUnownedRecords(B)
    expect(stored('fenik:pass-reasons')).toEqual([
      { id: 'odd account', reason: 'Too big', at, account: B },
      { id: 'mine', reason: 'Other', at, account: A },
    ])
  })

  it('appends each pass with its time; the 501st pushes out the oldest', async () => {
    const old = Array.from({ length: 500 }, (_, i) => ({ id: `g${i}`, reason: 'Other', at: iso(NOW - HOUR), account: A }))
    storage.setItem('fenik:pass-reasons', JSON.stringify(old))
    const { recordPassReason } = await loadPage()
    recordPassReason(A, 'new', 'Too big')
    expect(stored('fenik:pass-reasons')).toEqual([...old.slice(1), { id: 'new', reason: 'Too big', at: iso(NOW), account: A }])
  })

  it('starts the log with the first pass, and drops a pass it cannot read the log for', async () => {
    const { recordPassReason } = await loadPage()
    recordPassReason(A, 'a', 'Other')
    expect(stored('fenik:pass-reasons')).toEqual([{ id: 'a', reason: 'Other', at: iso(NOW), account: A }])
    storage.setItem('fenik:pass-reasons', '[{"id":')
    recordPassReason(A, 'b', 'Other')
    expect(storage.getItem('fenik:pass-reasons')).toBe('[{"id":')
    useStorage(new ThrowingStorage())
    expect(() => recordPassReason(A, 'c', 'Other')).not.toThrow()
  })
})
