import { QueryClientProvider, notifyManager, type QueryClient } from '@tanstack/react-query'
import { act } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setAccessTokenGetter } from '../../../frontend/core/api'
import { createQueryClient } from '../../../frontend/core/query-client'
import { siteOrigin } from '../../../frontend/core/settings'
import { addSnooze, getSnoozes, removeReturnedSnoozes } from '../../../frontend/notifications'
import { MainPopover } from '../../../frontend/popover/main-popover'
import type { AuthSession } from '../../../frontend/session'
import { fakeApi, json, type ApiCall, type FakeApi } from '../fake-api'
import '../render-hook'
import { preparePopoverDocument } from './popover-setup'

const NOW = new Date('2025-03-10T10:00:00Z')
const SESSION = { user: { id: 'user-1', email: 'ana@firm.example' } } as unknown as AuthSession

const HOUR = 3_600_000
const iso = (ms: number): string => new Date(NOW.getTime() + ms).toISOString()

// One tender in three lots (its deadline 3 days and 30 minutes away), and a
// profile that watches one market.
const STATE = {
  profile: { user_id: 'user-1', markets: ['LV'], xp: 85, level: 3, next_level_xp: 180, last_run_at: iso(-30 * 60_000) },
  events: ['1', '2', '3'].map((lot) => ({
    id: `lot-${lot}`,
    kind: 'find',
    fit: 80,
    seen_at: iso(-HOUR),
    tender: { id: `LV-9_${lot}`, title: 'Road repairs in Riga', country: 'LV', deadline: iso(72 * HOUR + 30 * 60_000) },
  })),
  reminders: [] as { id: string; due_at: string; tender: { title: string } }[],
  stats: { pending: 3, taken: 0, passed: 0 },
}

let client: QueryClient
let api: FakeApi
let container: HTMLDivElement
let root: Root

function serve(handler: (call: ApiCall) => Response | Promise<Response>): void {
  api = fakeApi(handler)
  vi.stubGlobal('fetch', api.fetch)
}

// The maker's server as far as these tests need it: a decided find leaves
// the state it serves.
function serveState(state: typeof STATE): void {
  let events = state.events
  serve((call) => {
    if (call.path === '/api/fenik/state') return json({ ...state, events })
    const decided = /\/events\/([^/]+)\/decision$/.exec(call.path)?.[1]
    if (decided) events = events.filter((e) => e.id !== decided)
    return json({ ok: true })
  })
}

function decisions(): unknown[] {
  return api.calls.filter((c) => c.path.endsWith('/decision')).map((c) => [c.path.split('/').at(-2), c.body])
}

async function advance(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms))
}

async function mount(): Promise<void> {
  await act(async () =>
    root.render(
      <QueryClientProvider client={client}>
        <MainPopover session={SESSION} autostart={null} version={null} />
      </QueryClientProvider>,
    ),
  )
  await advance(0)
}

const text = (selector: string): string => container.querySelector(selector)?.textContent ?? ''

function button(label: string): HTMLButtonElement {
  const found = [...container.querySelectorAll('button')].find((b) => b.textContent === label || b.getAttribute('aria-label') === label)
  if (!found) throw new Error(`no button "${label}"`)
  return found
}

function byTab(label: string): HTMLElement {
  const found = [...container.querySelectorAll<HTMLElement>('[role="tab"]')].find((tab) => tab.textContent?.startsWith(label))
  if (!found) throw new Error(`no tab "${label}"`)
  return found
}

async function click(label: string): Promise<void> {
  await act(async () => button(label).click())
}

// A horizontal drag of the first card, released `dx` px from where it began.
async function swipe(dx: number): Promise<void> {
  const card = container.querySelector('article.find')!
  for (const [type, x] of [['pointerdown', 100], ['pointermove', 100 + dx], ['pointerup', 100 + dx]] as const) {
    await act(async () => card.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1, clientX: x, clientY: 10 })))
  }
}

async function passWith(reason: string): Promise<void> {
  await click('More')
  await click(`Pass: ${reason}`)
}

// "Search again" on the empty Finds panel, answered with `status`.
async function search(status: number): Promise<void> {
  serve((call) => {
    if (call.path === '/api/fenik/run') return json({ error: 'no' }, { status })
    return json(call.path === '/api/fenik/state' ? { ...STATE, events: [] } : { ok: true })
  })
  await act(async () => client.invalidateQueries())
  await click('Search again')
}

async function openFindsAndSwipe(dx: number): Promise<void> {
  await act(async () => byTab('Finds').click())
  await swipe(dx)
}

function snoozed(id: string): void {
  addSnooze(SESSION.user.id, { id, title: `Tender ${id}`, url: '', country: null, until: iso(5 * HOUR) })
}

notifyManager.setScheduler(queueMicrotask)

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  preparePopoverDocument()
  setAccessTokenGetter(async () => 'tok')
  client = createQueryClient()
  container = document.createElement('div')
  document.body.append(container)
  root = createRoot(container)
})

afterEach(async () => {
  await act(async () => root.unmount())
  // The snooze store keeps its list for the page's life.
  removeReturnedSnoozes(SESSION.user.id, getSnoozes(SESSION.user.id).map((entry) => entry.id))
  container.remove()
  client.clear()
  setAccessTokenGetter(async () => null)
  vi.useRealTimers()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

describe('MainPopover', () => {
  it('without a session token says so in the head and the Finds panel', async () => {
    serve(() => json({}))
    setAccessTokenGetter(async () => null)
    await mount()
    expect(text('.say')).toBe("Zolva doesn't recognise this session. Sign in again.")
    expect(text('.panel .empty')).toBe('Signed out.Not signed in')
    expect(text('.lvl')).toBe('Level 1')
    expect(text('.xp-txt')).toBe('')
  })

  it('passes a three-lot find with one decision per lot and answers with the reason', async () => {
    serveState(STATE)
    await mount()
    expect(text('.lvl')).toBe('Level 3')
    expect(text('.xp-txt')).toBe('95 xp to level 4. Take earns 10, Pass 3.')
    expect(text('.tab[aria-selected="true"]')).toBe('Finds1')

    await click('More')
    await click('Pass: Too big')
    await advance(260)
    expect(decisions()).toEqual([
      ['lot-1', { decision: 'pass' }],
      ['lot-2', { decision: 'pass' }],
      ['lot-3', { decision: 'pass' }],
    ])
    expect(text('.say')).toBe('Noted. This size ranks lower now.')
    expect(JSON.parse(window.localStorage.getItem('fenik:pass-reasons')!)).toMatchObject([{ id: 'lot-1', reason: 'Too big' }])
  })

  // A decision answered with a profile of nothing usable: read as level 1
  // it would drop the head's level, and the next state would announce a
  // level-up that never happened.
  it.each([
    { name: 'an empty profile', profile: {} },
    { name: 'a profile of the wrong types', profile: { xp: 'lots', level: { n: 4 }, next_level_xp: [] } },
    { name: 'a level without experience', profile: { level: 1 } },
    { name: 'negative experience', profile: { xp: -40, level: 1 } },
  ])('keeps the level and announces no level-up after a decision answered with $name', async ({ profile }) => {
    let events = STATE.events
    serve((call) => {
      if (call.path === '/api/fenik/state') return json({ ...STATE, events })
      const decided = /\/events\/([^/]+)\/decision$/.exec(call.path)?.[1]
      events = events.filter((e) => e.id !== decided)
      return json({ ok: true, profile })
    })
    await mount()
    expect(text('.lvl')).toBe('Level 3')
    await swipe(200)
    await advance(260)
    await advance(1_000)
    // Taken (three lots, 30 points), the answers in and the state fetched again.
    expect(decisions()).toHaveLength(3)
    expect(api.calls.filter((c) => c.path === '/api/fenik/state').length).toBeGreaterThan(1)
    expect(text('.lvl')).toBe('Level 3')
    expect(text('.say')).toBe("In your pipeline. I'll remind you.")
  })

  it('keeps a pass made just before the Finds tab is left: it is sent, answered, and the card stays gone', async () => {
    serveState(STATE)
    await mount()
    await click('More')
    await click('Pass: Too big')
    await advance(100)
    await act(async () => byTab('Reminders').click())
    expect(decisions()).toEqual(['lot-1', 'lot-2', 'lot-3'].map((id) => [id, { decision: 'pass' }]))
    expect(text('.say')).toBe('Noted. This size ranks lower now.')
    await advance(1_000)
    await act(async () => byTab('Finds').click())
    expect(container.querySelector('article.find')).toBeNull()
    expect(decisions()).toHaveLength(3)
  })

  it('refuses a 3-day reminder less than an hour before its point, sending and storing nothing', async () => {
    serveState(STATE)
    await mount()
    await click('More')
    await click('3 days before deadline')
    await advance(260)
    expect(text('.say')).toBe('That deadline is too close for a 3-day reminder.')
    expect(decisions()).toEqual([])
    expect(window.localStorage.getItem('fenik:snoozed')).toBeNull()
  })

  it('snoozes every lot and keeps the find in Reminders', async () => {
    serveState(STATE)
    await mount()
    await click('More')
    await click('In 1 hour')
    await advance(260)
    expect(decisions()).toEqual(['lot-1', 'lot-2', 'lot-3'].map((id) => [id, { decision: 'snooze', snooze_hours: 1 }]))
    expect(text('.say')).toBe('Back in an hour. It waits in Reminders.')
    expect(JSON.parse(window.localStorage.getItem('fenik:snoozed')!)).toEqual([
      { id: 'lot-1', title: 'Road repairs in Riga', url: expect.any(String), country: 'LV', until: iso(HOUR + 260), account: 'user-1' },
    ])
    expect(text('.tab:nth-child(2)')).toBe('Reminders1')
  })

  // The lots of a find are decided one request each. While the server has
  // answered some of them, the state it serves still holds the others: a
  // refetch then would bring the find back under the same name (that of its
  // best lot) and end the snooze just made.
  it('keeps the find out and its snooze until every lot is decided', async () => {
    let events = STATE.events.map((event) => (event.id === 'lot-3' ? { ...event, fit: 90 } : event))
    const held: (() => void)[] = []
    serve((call) => {
      if (call.path === '/api/fenik/state') return json({ ...STATE, events })
      const decided = /\/events\/([^/]+)\/decision$/.exec(call.path)?.[1]
      if (!decided) return json({ ok: true })
      // The server takes a decision when it answers it.
      const answer = (): Response => {
        events = events.filter((e) => e.id !== decided)
        return json({ ok: true })
      }
      if (decided === 'lot-1') return answer()
      return new Promise<Response>((resolve) => held.push(() => resolve(answer())))
    })
    await mount()
    const fetches = (): number => api.calls.filter((c) => c.path === '/api/fenik/state').length
    const before = fetches()
    await click('More')
    await click('In 1 hour')
    await advance(260)
    await advance(0)
    expect(held).toHaveLength(2)
    expect(fetches()).toBe(before)
    expect(container.querySelectorAll('article.find')).toHaveLength(0)

    held[0]!()
    await advance(0)
    expect(fetches()).toBe(before)
    expect(container.querySelectorAll('article.find')).toHaveLength(0)
    held[1]!()
    await advance(0)
    expect(fetches()).toBe(before + 1)
    expect(container.querySelectorAll('article.find')).toHaveLength(0)
    expect(JSON.parse(window.localStorage.getItem('fenik:snoozed')!)).toMatchObject([{ id: 'lot-3', account: 'user-1' }])
    expect(text('.tab:nth-child(2)')).toBe('Reminders1')
  })

  it('searches once while a search is pending and says when nothing is new', async () => {
    let answer!: (response: Response) => void
    const empty = { ...STATE, events: [] }
    serve((call) => {
      if (call.path === '/api/fenik/run') return new Promise<Response>((resolve) => (answer = resolve))
      return json(call.path === '/api/fenik/state' ? empty : { ok: true })
    })
    await mount()
    expect(text('.panel .empty')).toBe(
      'Nothing new right now.Last search 30 min ago. I look every 15 minutes across your markets and codes.Search again',
    )
    await click('Search again')
    expect(text('.say')).toBe('Looking again…')
    expect(button('Looking…').disabled).toBe(true)
    await act(async () => button('Looking…').click())
    answer(json({ find: 0 }))
    await advance(0)
    expect(api.calls.filter((c) => c.path === '/api/fenik/run')).toHaveLength(1)
    expect(text('.say')).toBe('Nothing new since the last look.')
    expect(container.querySelector('.pop-head .orb')?.className).not.toContain('face-happy')
  })

  // The panels' texts for states that are not a plain list of finds.
  it.each([
    {
      name: 'a state the server cannot give',
      answer: () => json({ error: 'Server down' }, { status: 500 }),
      // Long enough for its retries to fail as well.
      wait: 15_000,
      shown: { '.say': "I can't reach Zolva right now. I'll keep trying.", '.panel .empty': "Can't reach Zolva.Server down" },
    },
    {
      name: 'a profile without markets',
      answer: () => json({ ...STATE, profile: { ...STATE.profile, markets: [], locale: 'lv' }, events: [] }),
      shown: { '.panel .empty': "No markets on your Zolva profile yet.Finish onboarding in Zolva and I'll start watching.Open Zolva onboarding" },
      opens: ['Open Zolva onboarding', `${siteOrigin}/lv/onboarding`],
    },
    {
      name: 'no finds and one snoozed find',
      answer: () => json({ ...STATE, events: [] }),
      snoozes: ['s1'],
      shown: { '.panel .empty p': 'Nothing new right now.Last search 30 min ago. I look every 15 minutes across your markets and codes. 1 snoozed find waits in Reminders.' },
    },
    {
      name: 'no finds and two snoozed finds',
      answer: () => json({ ...STATE, events: [] }),
      snoozes: ['s1', 's2'],
      shown: { '.panel .empty p': 'Nothing new right now.Last search 30 min ago. I look every 15 minutes across your markets and codes. 2 snoozed finds wait in Reminders.' },
    },
    {
      name: 'a snoozed find that is back in the list',
      answer: () => json(STATE),
      snoozes: ['lot-1', 's2'],
      shown: { '.tab:nth-child(2)': 'Reminders1' },
    },
    {
      name: 'the Settings tab before the first state',
      answer: () => new Promise<Response>(() => undefined),
      tab: 'Settings',
      shown: { '.panel.me': 'Loading…' },
    },
  ])('shows $name', async ({ answer, wait = 0, snoozes = [], tab, shown, opens }) => {
    serve((call) => (call.path === '/api/fenik/state' ? answer() : json({ ok: true })))
    for (const id of snoozes) snoozed(id)
    await mount()
    await advance(wait)
    if (tab) await act(async () => byTab(tab).click())
    expect(Object.fromEntries(Object.keys(shown).map((selector) => [selector, text(selector)]))).toEqual(shown)
    if (opens) {
      const open = vi.spyOn(window, 'open').mockReturnValue(null)
      await click(opens[0]!)
      expect(open).toHaveBeenCalledExactlyOnceWith(opens[1], '_blank', 'noopener')
    }
  })

  // The pet's answers to the user's decisions and searches.
  it.each([
    { name: 'a pass for the wrong category', act: () => passWith('Wrong category'), says: 'Noted. Stricter on this category.', decided: 'pass' },
    { name: 'a pass for a bad buyer', act: () => passWith('Bad buyer'), says: 'Noted. This buyer gets flagged.', decided: 'pass' },
    { name: 'a pass by swipe', act: () => swipe(-100), says: 'Noted. Sharper next time.', decided: 'pass', reason: 'Other' },
    { name: 'a search refused as too soon', act: () => search(429), says: 'I just looked. Give it ten minutes.' },
    { name: 'a search that failed', act: () => search(500), says: "Couldn't search right now." },
  ])('answers $name', async ({ act: run, says, decided, reason }) => {
    serveState(STATE)
    await mount()
    await run()
    await advance(260)
    expect(text('.say')).toBe(says)
    if (decided) expect(decisions()).toEqual(['lot-1', 'lot-2', 'lot-3'].map((id) => [id, { decision: decided }]))
    if (reason) expect(JSON.parse(window.localStorage.getItem('fenik:pass-reasons')!)).toMatchObject([{ id: 'lot-1', reason }])
  })

  // A take the server refuses comes back, and the head stops claiming it was
  // made as soon as the refusal is known; one already made (409) stands.
  it.each([
    { status: 401, says: "Zolva doesn't recognise this session. Sign in again.", back: true },
    { status: 500, says: "I can't reach Zolva right now. I'll keep trying.", back: true },
    { status: 409, says: "In your pipeline. I'll remind you.", back: false },
  ])('answers a take refused with $status: $says', async ({ status, says, back }) => {
    let answer: () => void = () => undefined
    const refused = new Promise<void>((resolve) => (answer = resolve))
    // A 409 says the find was decided already: the server has it no more.
    let events = STATE.events
    serve(async (call) => {
      if (call.path === '/api/fenik/state') return json({ ...STATE, events })
      await refused
      if (status === 409) events = events.filter((e) => !call.path.includes(`/${e.id}/`))
      return json({ error: 'refused' }, { status })
    })
    await mount()
    await openFindsAndSwipe(100)
    await advance(260)
    expect(text('.say')).toBe("In your pipeline. I'll remind you.")
    expect(container.querySelectorAll('article.find')).toHaveLength(0)
    await act(async () => answer())
    await advance(0)
    expect(text('.say')).toBe(says)
    expect(container.querySelectorAll('article.find')).toHaveLength(back ? 1 : 0)
  })

  it('says the session is not recognised over a state it still shows, once a state request is answered 401', async () => {
    let status = 200
    serve((call) => (call.path === '/api/fenik/state' && status === 401 ? json({ error: 'Invalid or expired token' }, { status }) : json(STATE)))
    await mount()
    expect(text('.say')).not.toBe("Zolva doesn't recognise this session. Sign in again.")
    status = 401
    await act(async () => client.invalidateQueries())
    await advance(0)
    expect(text('.say')).toBe("Zolva doesn't recognise this session. Sign in again.")
    expect(container.querySelectorAll('article.find')).toHaveLength(1)
    // Recognised again: the pet speaks of the state.
    status = 200
    await act(async () => client.invalidateQueries())
    await advance(0)
    expect(text('.say')).not.toBe("Zolva doesn't recognise this session. Sign in again.")
  })

  // How long the short-lived words, faces and views last.
  it.each([
    {
      name: "a take's wink",
      act: () => openFindsAndSwipe(100),
      // The card's leave comes first.
      lead: 260,
      lasts: 1_400,
      holds: () => container.querySelector('.pop-head .orb')!.className.includes('face-happy'),
    },
    {
      name: 'a boop',
      act: () => act(async () => (container.querySelector('.pop-head .orb') as HTMLElement).click()),
      lead: 0,
      lasts: 3_000,
      holds: () => text('.say') === 'Back to work.',
    },
    {
      // Due 2 minutes and 1 ms after mount: any rebuild of the view reads 1m.
      name: "a reminder's countdown until the minute tick",
      act: async () => undefined,
      lead: 0,
      lasts: 60_000,
      holds: () => text('.rem .rem-when') === '2mleft',
    },
  ])('$name lasts $lasts ms', async ({ act: run, lead, lasts, holds }) => {
    serveState({ ...STATE, reminders: [{ id: 'r1', due_at: iso(2 * 60_000 + 1), tender: { title: 'Road repairs in Riga' } }] })
    await mount()
    await run()
    await advance(lead + lasts - 1)
    expect(holds()).toBe(true)
    await advance(1)
    expect(holds()).toBe(false)
  })

  it('opens Reminders first when the first view has an urgent deadline', async () => {
    const urgent = { ...STATE, reminders: [{ id: 'r1', due_at: iso(5 * HOUR), tender: { title: 'Road repairs in Riga' } }] }
    serveState(urgent)
    await mount()
    expect(text('.tab[aria-selected="true"]')).toBe('Reminders1')
    expect(text('.tab:nth-child(2) .count.warn')).toBe('1')
    await click('Got it')
    expect(api.paths()).toContain('POST /api/fenik/reminders/r1/ack')
    expect(text('.say')).toBe("Got it. I'll check 3 hours before.")
  })

  // An acknowledgement the server refuses is rolled back, and its reply goes
  // with it; one of a reminder gone from the server (404) stands.
  it.each([
    { status: 401, says: "Zolva doesn't recognise this session. Sign in again.", back: true },
    { status: 503, says: "I can't reach Zolva right now. I'll keep trying.", back: true },
    { status: 404, says: "Got it. I'll check 3 hours before.", back: false },
  ])('answers an acknowledgement refused with $status: $says', async ({ status, says, back }) => {
    let answer: () => void = () => undefined
    const refused = new Promise<void>((resolve) => (answer = resolve))
    const reminder = { id: 'r1', due_at: iso(5 * HOUR), tender: { title: 'Road repairs in Riga' } }
    let reminders = [reminder]
    serve(async (call) => {
      if (call.path === '/api/fenik/state') return json({ ...STATE, reminders })
      await refused
      if (status === 404) reminders = []
      return json({ error: 'refused' }, { status })
    })
    await mount()
    await click('Got it')
    expect(text('.say')).toBe("Got it. I'll check 3 hours before.")
    expect(container.querySelector('.rem button')).toBeNull()
    await act(async () => answer())
    await advance(0)
    expect(text('.say')).toBe(says)
    expect(container.querySelector('.rem button')?.textContent ?? null).toBe(back ? 'Got it' : null)
  })
})
