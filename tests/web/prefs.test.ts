import { act, createElement } from 'react'
import { createRoot } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MemoryStorage, ThrowingStorage, useStorage } from './storage'

type PrefsModule = typeof import('../../frontend/core/prefs')

// Each load is a fresh page: module state (the cached preferences) starts empty.
async function loadPage(): Promise<PrefsModule> {
  vi.resetModules()
  return import('../../frontend/core/prefs')
}

function storageWith(entries: Record<string, string>): MemoryStorage {
  const storage = new MemoryStorage()
  for (const [key, value] of Object.entries(entries)) storage.setItem(key, value)
  return storage
}

const DEFAULTS = { notifyMode: 'fit', quietEnabled: true }

afterEach(() => {
  vi.restoreAllMocks()
})

describe('getPrefs reads what storage holds', () => {
  const cases: { name: string; storage: () => Storage | 'throwing property'; expected: unknown }[] = [
    { name: 'nothing stored', storage: () => storageWith({}), expected: DEFAULTS },
    { name: 'an empty text', storage: () => storageWith({ 'fenik:prefs': '' }), expected: DEFAULTS },
    { name: 'unparsable text', storage: () => storageWith({ 'fenik:prefs': '{"notifyMode":' }), expected: DEFAULTS },
    {
      name: 'only notifyMode',
      storage: () => storageWith({ 'fenik:prefs': '{"notifyMode":"all"}' }),
      expected: { notifyMode: 'all', quietEnabled: true },
    },
    {
      name: 'both keys',
      storage: () => storageWith({ 'fenik:prefs': '{"notifyMode":"deadlines","quietEnabled":false}' }),
      expected: { notifyMode: 'deadlines', quietEnabled: false },
    },
    {
      // A value of the wrong type reads as absent: its default.
      name: 'values of the wrong types',
      storage: () => storageWith({ 'fenik:prefs': '{"notifyMode":5,"quietEnabled":"no"}' }),
      expected: DEFAULTS,
    },
    {
      name: 'a mode the page does not know and a switch that is an object',
      storage: () => storageWith({ 'fenik:prefs': '{"notifyMode":"none","quietEnabled":{"on":false}}' }),
      expected: DEFAULTS,
    },
    {
      name: 'one value of the wrong type beside one that is fine',
      storage: () => storageWith({ 'fenik:prefs': '{"notifyMode":["all"],"quietEnabled":false}' }),
      expected: { notifyMode: 'fit', quietEnabled: false },
    },
    { name: 'a JSON list', storage: () => storageWith({ 'fenik:prefs': '["all",false]' }), expected: DEFAULTS },
    {
      name: 'a key the defaults lack',
      storage: () => storageWith({ 'fenik:prefs': '{"extra":[1]}' }),
      expected: { ...DEFAULTS, extra: [1] },
    },
    { name: 'JSON null', storage: () => storageWith({ 'fenik:prefs': 'null' }), expected: DEFAULTS },
    { name: 'a JSON number', storage: () => storageWith({ 'fenik:prefs': '42' }), expected: DEFAULTS },
    { name: 'a JSON text', storage: () => storageWith({ 'fenik:prefs': '"all"' }), expected: DEFAULTS },
    { name: 'storage whose methods throw', storage: () => new ThrowingStorage(), expected: DEFAULTS },
    { name: 'storage that cannot be reached', storage: () => 'throwing property', expected: DEFAULTS },
  ]

  it.each(cases)('$name', async ({ storage, expected }) => {
    useStorage(storage())
    const { getPrefs } = await loadPage()
    expect(getPrefs()).toEqual(expected)
  })
})

describe('the preference store', () => {
  let storage: MemoryStorage

  beforeEach(() => {
    storage = new MemoryStorage()
    useStorage(storage)
  })

  it('returns the same record until a write, then a new one', async () => {
    const { getPrefs, setPrefs } = await loadPage()
    const first = getPrefs()
    expect(getPrefs()).toBe(first)
    setPrefs({ quietEnabled: false })
    const second = getPrefs()
    expect(second).not.toBe(first)
    expect(getPrefs()).toBe(second)
    expect(first).toEqual(DEFAULTS)
  })

  it('merges a patch, stores it as JSON and reads it back after a reload', async () => {
    const page = await loadPage()
    page.setPrefs({ notifyMode: 'all' })
    expect(JSON.parse(storage.getItem('fenik:prefs') ?? '')).toEqual({ notifyMode: 'all', quietEnabled: true })
    const reloaded = await loadPage()
    expect(reloaded.getPrefs()).toEqual({ notifyMode: 'all', quietEnabled: true })
  })

  it('replaces unparsable text with valid JSON on the next write', async () => {
    storage.setItem('fenik:prefs', 'not json')
    const { getPrefs, setPrefs } = await loadPage()
    expect(getPrefs()).toEqual(DEFAULTS)
    expect(storage.getItem('fenik:prefs')).toBe('not json')
    setPrefs({ quietEnabled: false })
    expect(JSON.parse(storage.getItem('fenik:prefs') ?? '')).toEqual({ notifyMode: 'fit', quietEnabled: false })
  })

  it('keeps a change for the page and notifies when storage refuses the write', async () => {
    storage.refuseWrites = true
    const { getPrefs, setPrefs, subscribePrefs } = await loadPage()
    const heard = vi.fn()
    subscribePrefs(heard)
    expect(() => setPrefs({ notifyMode: 'deadlines' })).not.toThrow()
    expect(getPrefs().notifyMode).toBe('deadlines')
    expect(heard).toHaveBeenCalledTimes(1)
    expect(storage.getItem('fenik:prefs')).toBeNull()
  })

  it('calls subscribers in the order they subscribed, and not after they left', async () => {
    const { setPrefs, subscribePrefs } = await loadPage()
    const order: string[] = []
    const leaveA = subscribePrefs(() => order.push('a'))
    subscribePrefs(() => order.push('b'))
    setPrefs({ quietEnabled: false })
    leaveA()
    setPrefs({ quietEnabled: true })
    expect(order).toEqual(['a', 'b', 'b'])
  })

  it('still notifies the other subscribers when one throws', async () => {
    vi.useFakeTimers()
    try {
      const { setPrefs, subscribePrefs } = await loadPage()
      const later = vi.fn()
      subscribePrefs(() => {
        throw new Error('subscriber broke')
      })
      subscribePrefs(later)
      expect(() => setPrefs({ quietEnabled: false })).not.toThrow()
      expect(later).toHaveBeenCalledTimes(1)
      // The failure is re-thrown outside the store, where the error hooks see it.
      expect(() => vi.runAllTimers()).toThrow('subscriber broke')
    } finally {
      vi.useRealTimers()
    }
  })

  it('re-renders a component that uses usePrefs after each setPrefs', async () => {
    ;(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true
    storage.refuseWrites = true
    const { usePrefs } = await loadPage()
    const seen: string[] = []
    let set: ((patch: { notifyMode: 'all' }) => void) | undefined
    function Probe(): null {
      const [prefs, setPrefs] = usePrefs()
      seen.push(String(prefs.notifyMode))
      set = setPrefs
      return null
    }
    const root = createRoot(document.createElement('div'))
    await act(async () => root.render(createElement(Probe)))
    await act(async () => set?.({ notifyMode: 'all' }))
    expect(seen.at(0)).toBe('fit')
    expect(seen.at(-1)).toBe('all')
    await act(async () => root.unmount())
  })
})

describe('deviceId', () => {
  it('makes one identifier and returns it across reloads', async () => {
    const storage = new MemoryStorage()
    useStorage(storage)
    const first = (await loadPage()).deviceId()
    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(storage.getItem('fenik:device_id')).toBe(first)
    expect((await loadPage()).deviceId()).toBe(first)
  })

  it('replaces an empty stored identifier', async () => {
    const storage = storageWith({ 'fenik:device_id': '' })
    useStorage(storage)
    const id = (await loadPage()).deviceId()
    expect(id).not.toBe('')
    expect(storage.getItem('fenik:device_id')).toBe(id)
  })

  it.each(['not-a-uuid', '{"id":1}', '123', ' 0f8fad5b-d9cb-469f-a165-70867728950e'])(
    'replaces a stored identifier that is no UUID (%j)',
    async (text) => {
      const storage = storageWith({ 'fenik:device_id': text })
      useStorage(storage)
      const id = (await loadPage()).deviceId()
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
      expect(storage.getItem('fenik:device_id')).toBe(id)
    },
  )

  it.each([
    ['whose methods throw', () => new ThrowingStorage()],
    ['that refuses writes', () => Object.assign(new MemoryStorage(), { refuseWrites: true })],
    ['that cannot be reached', () => 'throwing property' as const],
  ])('gives a new identifier on every call with storage %s', async (_name, make) => {
    useStorage(make())
    const { deviceId } = await loadPage()
    const a = deviceId()
    const b = deviceId()
    expect(a).toMatch(/^[0-9a-f-]{36}$/)
    expect(b).not.toBe(a)
  })
})

describe('firstRun', () => {
  it('is true once, then false, also after a reload', async () => {
    const storage = new MemoryStorage()
    useStorage(storage)
    const page = await loadPage()
    expect(page.firstRun()).toBe(true)
    expect(page.firstRun()).toBe(false)
    expect(storage.getItem('fenik:welcomed')).toBe('1')
    expect((await loadPage()).firstRun()).toBe(false)
  })

  it('treats anything but exactly "1" as not yet seen', async () => {
    const storage = storageWith({ 'fenik:welcomed': 'true' })
    useStorage(storage)
    expect((await loadPage()).firstRun()).toBe(true)
    expect(storage.getItem('fenik:welcomed')).toBe('1')
  })

  it.each([
    ['whose methods throw', () => new ThrowingStorage()],
    ['that refuses writes', () => Object.assign(new MemoryStorage(), { refuseWrites: true })],
    ['that cannot be reached', () => 'throwing property' as const],
  ])('is false with storage %s', async (_name, make) => {
    useStorage(make())
    expect((await loadPage()).firstRun()).toBe(false)
  })
})
