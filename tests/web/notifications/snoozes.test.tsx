import { act, createElement } from 'react'
import { createRoot } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { SnoozeEntry } from '../../../frontend/notifications'
import { MemoryStorage, ThrowingStorage, useStorage } from '../storage'
import { HOUR, loadPage } from './fixtures'

globalThis.IS_REACT_ACT_ENVIRONMENT = true

const NOW = Date.UTC(2025, 2, 10, 12, 0, 0)
const iso = (ms: number): string => new Date(ms).toISOString()

function entry(id: string, untilMs: number): SnoozeEntry {
  return { id, title: `Tender ${id}`, url: '', country: null, until: iso(untilMs) }
}

let storage: MemoryStorage

function stored(key: string): unknown {
  return JSON.parse(storage.getItem(key) ?? 'null')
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
    addSnooze(entry('a', NOW + HOUR))
    addSnooze(entry('b', NOW + HOUR))
    addSnooze(entry('a', NOW + 24 * HOUR))
    const expected = [entry('b', NOW + HOUR), entry('a', NOW + 24 * HOUR)]
    expect(getSnoozes()).toEqual(expected)
    expect(stored('fenik:snoozed')).toEqual(expected)
  })

  it('reads only entries with an id and a time, and drops those whose time has passed', async () => {
    storage.setItem(
      'fenik:snoozed',
      JSON.stringify([
        { id: 'no-until', title: 'x', url: '', country: null },
        { id: '', until: iso(NOW + HOUR) },
        'not an entry',
        entry('past', NOW - 1),
        entry('now', NOW),
        { ...entry('garbled', NOW), until: 'soon' },
        entry('live', NOW + HOUR),
      ]),
    )
    const { getSnoozes } = await loadPage()
    expect(getSnoozes().map((e) => e.id)).toEqual(['live'])
  })

  it.each([
    { name: 'unparsable text', text: '[{"id":' },
    { name: 'an object', text: '{"id":"a"}' },
  ])('reads $name as an empty list', async ({ text }) => {
    storage.setItem('fenik:snoozed', text)
    const { getSnoozes } = await loadPage()
    expect(getSnoozes()).toEqual([])
  })

  it('drops finds that are back and entries whose time has passed since', async () => {
    const { addSnooze, getSnoozes, removeReturnedSnoozes } = await loadPage()
    addSnooze(entry('back', NOW + 5 * HOUR))
    addSnooze(entry('soon', NOW + HOUR))
    addSnooze(entry('later', NOW + 5 * HOUR))
    vi.setSystemTime(NOW + HOUR)
    removeReturnedSnoozes(['back', 'unrelated'])
    expect(getSnoozes().map((e) => e.id)).toEqual(['later'])
    expect(stored('fenik:snoozed')).toEqual([entry('later', NOW + 5 * HOUR)])
  })

  it('writes nothing and tells nobody when nothing is dropped', async () => {
    const { addSnooze, getSnoozes, removeReturnedSnoozes, subscribeSnoozes } = await loadPage()
    addSnooze(entry('a', NOW + HOUR))
    const before = getSnoozes()
    const listener = vi.fn()
    subscribeSnoozes(listener)
    const setItem = vi.spyOn(storage, 'setItem')
    removeReturnedSnoozes(['other'])
    expect(getSnoozes()).toBe(before)
    expect(listener).not.toHaveBeenCalled()
    expect(setItem).not.toHaveBeenCalled()
  })

  it('keeps the list for the page when storage fails', async () => {
    useStorage(new ThrowingStorage())
    const { addSnooze, getSnoozes } = await loadPage()
    addSnooze(entry('a', NOW + HOUR))
    expect(getSnoozes().map((e) => e.id)).toEqual(['a'])
  })

  it('re-renders the users of useSnoozes in the write itself', async () => {
    const { addSnooze, useSnoozes } = await loadPage()
    const seen: string[][] = []
    function Probe(): null {
      seen.push(useSnoozes().map((e) => e.id))
      return null
    }
    const root = createRoot(document.createElement('div'))
    await act(async () => root.render(createElement(Probe)))
    act(() => addSnooze(entry('a', NOW + HOUR)))
    expect(seen.at(-1)).toEqual(['a'])
    await act(async () => root.unmount())
  })
})

describe('the pass-reason log', () => {
  it('appends each pass with its time; the 501st pushes out the oldest', async () => {
    const old = Array.from({ length: 500 }, (_, i) => ({ id: `g${i}`, reason: 'Other', at: iso(NOW - HOUR) }))
    storage.setItem('fenik:pass-reasons', JSON.stringify(old))
    const { recordPassReason } = await loadPage()
    recordPassReason('new', 'Too big')
    expect(stored('fenik:pass-reasons')).toEqual([...old.slice(1), { id: 'new', reason: 'Too big', at: iso(NOW) }])
  })

  it('starts the log with the first pass, and drops a pass it cannot read the log for', async () => {
    const { recordPassReason } = await loadPage()
    recordPassReason('a', 'Other')
    expect(stored('fenik:pass-reasons')).toEqual([{ id: 'a', reason: 'Other', at: iso(NOW) }])
    storage.setItem('fenik:pass-reasons', '[{"id":')
    recordPassReason('b', 'Other')
    expect(storage.getItem('fenik:pass-reasons')).toBe('[{"id":')
    useStorage(new ThrowingStorage())
    expect(() => recordPassReason('c', 'Other')).not.toThrow()
  })
})
