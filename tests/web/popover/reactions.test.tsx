import { act, useState } from 'react'
import { createRoot } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import { ApiError } from '../../../frontend/core/api-error'
import { normaliseState } from '../../../frontend/core/normalise-state'
import { createQueryClient } from '../../../frontend/core/query-client'
import type { Profile, TenderState } from '../../../frontend/core/state-types'
import { deriveView, type AwardItem, type CompetitorItem, type TenderView } from '../../../frontend/core/view-model'
import type { Mood } from '../../../frontend/pet'
import { lastSearchLabel } from '../../../frontend/popover/last-search-label'
import { PauseTimer } from '../../../frontend/popover/pause-timer'
import { isTooSoon, searchReply } from '../../../frontend/popover/use-search-now'
import { useAwardNews } from '../../../frontend/popover/use-award-news'
import { useLevelUp } from '../../../frontend/popover/use-level-up'
import { useMarkFreshSeen } from '../../../frontend/popover/use-mark-fresh-seen'
import { useNotifyNew } from '../../../frontend/popover/use-notify-new'
import { useSpeech } from '../../../frontend/popover/use-speech'
import { useFocusedFind } from '../../../frontend/popover/use-focused-find'
import { useUrgentFirst } from '../../../frontend/popover/use-urgent-first'
import { useWelcome } from '../../../frontend/popover/use-welcome'
import { xpBar } from '../../../frontend/popover/xp-bar'
import { installFakeShell, removeFakeShell } from '../fake-shell'
import { injectShellNotification, removeShellNotification } from '../notifications/page-notification'
import { renderHook } from '../render-hook'

const client = createQueryClient()

// The fake shell answers through promises that fake timers do not drive: a
// turn of the real event loop lets them run. Taken before the timers are faked.
const realSetTimeout = globalThis.setTimeout
async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !condition(); i++) await new Promise((resolve) => realSetTimeout(resolve, 0))
  expect(condition()).toBe(true)
}

async function advance(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms))
}

function view(parts: Partial<TenderView> = {}): TenderView {
  return {
    finds: [],
    reminders: [],
    urgent: null,
    unseenFinds: [],
    awards: [],
    competitors: [],
    marketNames: [],
    codes: [],
    ...parts,
  }
}

function award(id: string, won: boolean): AwardItem {
  return { id, won, title: `Award ${id}`, value: '', bidders: null, winner: null, url: null }
}

function competitor(id: string): CompetitorItem {
  return { id, name: `Rival ${id}`, where: 'Latvia', times: 2, underPct: null, url: null }
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2025-03-10T12:00:00Z') })
  window.localStorage.clear()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

describe('useSpeech', () => {
  it('clears a flash after 2 s and speech after 4.5 s by default', async () => {
    const hook = await renderHook(client, useSpeech, null)
    act(() => {
      hook.current().flash('happy')
      hook.current().speak('Hello.')
    })
    expect(hook.current()).toMatchObject({ transient: 'happy', say: 'Hello.' })
    await advance(1_999)
    expect(hook.current().transient).toBe('happy')
    await advance(1)
    expect(hook.current()).toMatchObject({ transient: null, say: 'Hello.' })
    await advance(2_500)
    expect(hook.current().say).toBeNull()
    await hook.unmount()
  })

  it('lets the last call decide when its value ends', async () => {
    const hook = await renderHook(client, useSpeech, null)
    act(() => hook.current().speak('Looking again…', 20_000))
    await advance(1_000)
    act(() => hook.current().speak('2 new finds.', 1_000))
    await advance(1_000)
    expect(hook.current().say).toBeNull()
    act(() => hook.current().speak('Short.', 500))
    act(() => hook.current().speak('Long.', 5_000))
    await advance(4_999)
    expect(hook.current().say).toBe('Long.')
    await hook.unmount()
    // Unmounted: its pending clear is gone with it.
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('PauseTimer', () => {
  async function mountTimer() {
    const done = vi.fn()
    let setPaused!: (on: boolean) => void
    let rerender!: () => void
    function Host() {
      const [paused, set] = useState(false)
      const [, setN] = useState(0)
      setPaused = (on) => set(on)
      rerender = () => setN((n) => n + 1)
      return <PauseTimer paused={paused} onDone={() => done(Date.now())} />
    }
    const root = createRoot(document.createElement('div'))
    await act(async () => root.render(<Host />))
    return { done, pause: (on: boolean) => act(() => setPaused(on)), rerender: () => act(() => rerender()), unmount: () => act(() => root.unmount()) }
  }

  it('ends the pause one hour after it began, however often the popover renders', async () => {
    const timer = await mountTimer()
    const began = Date.now()
    await timer.pause(true)
    for (let i = 0; i < 59; i++) {
      await advance(60_000)
      await timer.rerender()
    }
    expect(timer.done).not.toHaveBeenCalled()
    await advance(60_000)
    expect(timer.done).toHaveBeenCalledOnce()
    expect(timer.done).toHaveBeenCalledWith(began + 3_600_000)
    await timer.unmount()
  })

  it('is cancelled by an early resume; a new pause starts a new hour', async () => {
    const timer = await mountTimer()
    await timer.pause(true)
    await advance(20 * 60_000)
    await timer.pause(false)
    await advance(10 * 60_000)
    const again = Date.now()
    await timer.pause(true)
    await advance(3_600_000)
    expect(timer.done.mock.calls).toEqual([[again + 3_600_000]])
    await timer.unmount()
  })
})

describe('lastSearchLabel', () => {
  const now = Date.parse('2025-03-10T12:00:00Z')
  it.each([
    { ago: 89_000, label: 'a minute ago' },
    { ago: -60_000, label: 'a minute ago' },
    { ago: 90_000, label: '2 min ago' },
    { ago: 30 * 60_000, label: '30 min ago' },
    { ago: 59 * 60_000 + 59_000, label: '60 min ago' },
    { ago: 90 * 60_000, label: '2 h ago' },
    { ago: 26 * 3_600_000, label: '26 h ago' },
  ])('$ago ms ago reads "$label"', ({ ago, label }) => {
    expect(lastSearchLabel(new Date(now - ago).toISOString(), now)).toBe(label)
  })
})

describe('search replies', () => {
  it.each([
    { find: undefined, reply: 'Nothing new since the last look.' },
    { find: 0, reply: 'Nothing new since the last look.' },
    { find: 1, reply: '1 new find.' },
    { find: 3, reply: '3 new finds.' },
  ])('$find new: "$reply"', ({ find, reply }) => {
    expect(searchReply(find)).toBe(reply)
  })

  it.each([
    { error: new ApiError(429, 'Slow down'), tooSoon: true },
    { error: new ApiError(400, 'too_soon'), tooSoon: true },
    { error: new Error('HTTP 429'), tooSoon: true },
    { error: new ApiError(500, 'Server Error'), tooSoon: false },
    { error: new TypeError('Load failed'), tooSoon: false },
  ])('$error.message is too soon: $tooSoon', ({ error, tooSoon }) => {
    expect(isTooSoon(error)).toBe(tooSoon)
  })
})

describe('awards and competitors', () => {
  // The view as the cache would rebuild it: marking an item seen takes it out.
  function useNewsChain(initial: TenderView) {
    const [current, setCurrent] = useState(initial)
    const markSeen = (ids: string[]) => {
      marked.push(ids)
      setCurrent((v) => ({
        ...v,
        awards: v.awards.filter((a) => !ids.includes(a.id)),
        competitors: v.competitors.filter((c) => !ids.includes(c.id)),
      }))
    }
    useAwardNews(current, flashes, markSeen)
    return current
  }
  let marked: string[][]
  let flashes: Mock<(mood: Mood, ms?: number) => void>

  beforeEach(() => {
    marked = []
    flashes = vi.fn()
  })

  it('marks every award and then every competitor seen, one after another; the last flash stands', async () => {
    const hook = await renderHook(client, useNewsChain, view({ awards: [award('a1', false), award('a2', true)], competitors: [competitor('c1')] }))
    await advance(0)
    expect(marked).toEqual([['a1'], ['a2'], ['c1']])
    expect(flashes.mock.calls).toEqual([
      ['happy', 7_000],
      ['fetch', 7_000],
    ])
    expect(hook.current().awards).toEqual([])
    await hook.unmount()
  })

  it('flashes happy for a won award alone', async () => {
    const hook = await renderHook(client, useNewsChain, view({ awards: [award('a1', false), award('a2', true)] }))
    await advance(0)
    expect(marked).toEqual([['a1'], ['a2']])
    expect(flashes.mock.calls).toEqual([['happy', 7_000]])
    await hook.unmount()
  })
})

describe('urgent reminder first', () => {
  it('opens the Reminders tab for the first view only', async () => {
    const open = vi.fn()
    const urgent = view({ urgent: { title: 'Submission deadline', ref: 'Bridge', big: '5h' } })
    const hook = await renderHook<TenderView | null, void>(client, (v) => useUrgentFirst(v, open), null)
    expect(open).not.toHaveBeenCalled()
    await hook.rerender(urgent)
    expect(open).toHaveBeenCalledOnce()
    await hook.rerender({ ...urgent })
    await hook.rerender(view())
    await hook.rerender({ ...urgent })
    expect(open).toHaveBeenCalledOnce()
    await hook.unmount()
  })

  it('never opens it when the first view has no urgent deadline', async () => {
    const open = vi.fn()
    const hook = await renderHook<TenderView | null, void>(client, (v) => useUrgentFirst(v, open), view())
    await hook.rerender(view({ urgent: { title: 'Submission deadline', ref: 'Bridge', big: '5h' } }))
    expect(open).not.toHaveBeenCalled()
    await hook.unmount()
  })
})

describe('level up', () => {
  function profile(level: number): Profile {
    return normaliseState({ profile: { level, xp: 20 * (level - 1) ** 2 } }).profile
  }

  it('is silent for the first profile and celebrates a higher level later', async () => {
    const flash = vi.fn()
    const speak = vi.fn()
    const hook = await renderHook<Profile | null, void>(client, (p) => useLevelUp(p, flash, speak), null)
    await hook.rerender(profile(3))
    expect(flash).not.toHaveBeenCalled()
    await hook.rerender(profile(3))
    expect(speak).not.toHaveBeenCalled()
    await hook.rerender(profile(4))
    expect(flash.mock.calls).toEqual([['happy', 2_600]])
    expect(speak.mock.calls).toEqual([['Level 4. Sharper picks from here.', 5_000]])
    // A lower level (a rolled-back decision) is no news; climbing back is.
    await hook.rerender(profile(3))
    await hook.rerender(profile(4))
    expect(speak).toHaveBeenCalledTimes(2)
    await hook.unmount()
  })
})

describe('marking finds seen', () => {
  function group(id: string, ids: string[], fresh: boolean) {
    return { id, ids, fresh } as unknown as TenderView['finds'][number]
  }

  it('sends the fresh ids once, 800 ms after the Finds tab shows them', async () => {
    const markSeen = vi.fn()
    const first = view({ finds: [group('g1', ['e1', 'e2'], true), group('g2', ['e3'], false)] })
    const hook = await renderHook(client, (p: { v: TenderView; open: boolean }) => useMarkFreshSeen(p.v, p.open, markSeen), { v: first, open: true })
    await advance(799)
    expect(markSeen).not.toHaveBeenCalled()
    await advance(1)
    expect(markSeen.mock.calls).toEqual([[['e1', 'e2']]])
    await hook.rerender({ v: { ...first }, open: true })
    await advance(800)
    expect(markSeen).toHaveBeenCalledOnce()
    await hook.unmount()
  })

  it('forgets a pending request when the tab is left, and gathers its ids again later', async () => {
    const markSeen = vi.fn()
    const shown = view({ finds: [group('g1', ['e1'], true)] })
    const hook = await renderHook(client, (p: { v: TenderView; open: boolean }) => useMarkFreshSeen(p.v, p.open, markSeen), { v: shown, open: true })
    await advance(500)
    await hook.rerender({ v: shown, open: false })
    await advance(5_000)
    expect(markSeen).not.toHaveBeenCalled()
    await hook.rerender({ v: shown, open: true })
    await advance(800)
    expect(markSeen.mock.calls).toEqual([[['e1']]])
    await hook.unmount()
  })
})

describe('notifications of new states', () => {
  const shown: string[] = []
  class FakeNotification {
    static permission = 'granted'
    static requestPermission = async () => 'granted'
    constructor(title: string) {
      shown.push(title)
    }
  }

  function stateWith(...finds: { id: string; fit: number }[]): TenderState {
    return normaliseState({
      profile: { markets: ['LV'], settings: { quiet_hours: { start: '00:00', end: '00:00' } } },
      events: finds.map(({ id, fit }) => ({ id, fit, tender: { id: `T-${id}`, title: `Tender ${id}` } })),
    })
  }

  beforeEach(() => {
    shown.length = 0
    vi.stubGlobal('Notification', FakeNotification)
    window.localStorage.setItem('fenik:prefs', JSON.stringify({ notifyMode: 'all', quietEnabled: false }))
  })

  async function mountNotifier(state: TenderState) {
    const focus = vi.fn()
    const hook = await renderHook(client, (p: { state: TenderState; paused: boolean }) => useNotifyNew('user-1', p.state, p.paused, focus), {
      state,
      paused: false,
    })
    await advance(0)
    return { hook, focus }
  }

  it('keeps the first state silent and announces what is new in the next, focusing its card', async () => {
    const { hook, focus } = await mountNotifier(stateWith({ id: 'old', fit: 90 }))
    expect(shown).toEqual([])
    await hook.rerender({ state: stateWith({ id: 'old', fit: 90 }, { id: 'new', fit: 80 }), paused: false })
    await advance(0)
    expect(shown).toEqual(['New match, fit 80'])
    expect(focus).toHaveBeenCalledWith('new')
    await hook.unmount()
  })

  it('never announces later what arrived while paused', async () => {
    const { hook } = await mountNotifier(stateWith())
    await hook.rerender({ state: stateWith({ id: 'quiet', fit: 95 }), paused: true })
    await advance(0)
    await hook.rerender({ state: stateWith({ id: 'quiet', fit: 95 }), paused: false })
    await hook.rerender({ state: stateWith({ id: 'quiet', fit: 95 }, { id: 'loud', fit: 95 }), paused: false })
    await advance(0)
    expect(shown).toEqual(['New match, fit 95'])
    expect(JSON.parse(window.localStorage.getItem('fenik:notified')!)).toEqual(
      expect.arrayContaining([
        { id: 'find:quiet', account: 'user-1' },
        { id: 'find:loud', account: 'user-1' },
      ]),
    )
    await hook.unmount()
  })
})

describe('the welcome', () => {
  afterEach(() => {
    removeShellNotification()
    removeFakeShell()
  })

  function stateWith(fresh: number): TenderState {
    return normaliseState({
      profile: { markets: ['LV'] },
      events: [
        ...Array.from({ length: fresh }, (_, i) => ({ id: `new-${i}`, tender: { id: `T-${i}`, title: `Tender ${i}` } })),
        { id: 'old', seen_at: '2025-03-10T09:00:00Z', tender: { id: 'T-old', title: 'Seen before' } },
      ],
    })
  }

  it.each([
    { fresh: 0, name: 'no fresh find', line: "I'll nudge you when something fits.", body: "I'll nudge you when a tender fits." },
    { fresh: 1, name: 'one fresh find', line: '1 tender fits you already.', body: 'Found 1 tender that fit you.' },
    { fresh: 2, name: 'two fresh finds', line: '2 tenders fit you already.', body: 'Found 2 tenders that fit you.' },
  ])('of a first state with $name says $line for 6 s and notifies $body', async ({ fresh, line, body }) => {
    const shell = installFakeShell({ 'plugin:notification|notify': () => null })
    injectShellNotification('granted')
    const flash = vi.fn()
    const speak = vi.fn()
    const state = stateWith(fresh)
    const hook = await renderHook(client, (s: TenderState) => useWelcome(s, deriveView(s), flash, speak), state)
    expect(flash.mock.calls).toEqual([['happy', 2_600]])
    expect(speak.mock.calls).toEqual([[line, 6_000]])
    await until(() => shell.calls.length > 0)
    expect(shell.calls.map((call) => [call.command, call.json])).toEqual([
      ['plugin:notification|notify', { options: { title: 'Fenik is set up', body } }],
    ])
    await hook.unmount()
  })
})

describe('a focused find', () => {
  it('opens the Finds tab, scrolls its card to the middle after 50 ms and is cleared after 15 s', async () => {
    const card = document.createElement('article')
    card.dataset.id = 'g1'
    card.scrollIntoView = vi.fn()
    document.body.append(card)
    const clear = vi.fn()
    const openFinds = vi.fn()
    const hook = await renderHook<string | null, void>(client, (focused) => useFocusedFind(focused, clear, openFinds), null)
    await hook.rerender('g1')
    expect(openFinds).toHaveBeenCalledOnce()
    await advance(49)
    expect(card.scrollIntoView).not.toHaveBeenCalled()
    await advance(1)
    expect(card.scrollIntoView).toHaveBeenCalledExactlyOnceWith({ block: 'center', behavior: 'smooth' })
    await advance(14_949)
    expect(clear).not.toHaveBeenCalled()
    await advance(1)
    expect(clear).toHaveBeenCalledOnce()
    await hook.unmount()
    card.remove()
  })
})

describe('the XP bar', () => {
  const profile = (fields: Record<string, unknown>): Profile => normaliseState({ profile: fields }).profile
  it.each([
    { name: 'halfway through level 3', profile: profile({ xp: 130, level: 3, next_level_xp: 180 }), bar: { fill: 50, remaining: 50 } },
    { name: 'xp below the start of its level', profile: profile({ xp: 85, level: 5 }), bar: { fill: 0, remaining: 415 } },
    { name: 'xp beyond the next level', profile: profile({ xp: 300, level: 3, next_level_xp: 180 }), bar: { fill: 100, remaining: 0 } },
    { name: 'a next level where the level starts', profile: profile({ xp: 80, level: 3, next_level_xp: 80 }), bar: { fill: 0, remaining: 0 } },
    { name: 'no profile', profile: null, bar: { fill: 0, remaining: 0 } },
  ])('$name', ({ profile: p, bar }) => {
    expect(xpBar(p)).toEqual(bar)
  })
})
