// Whatever the server sends and whatever web storage holds, the signed-in
// popover draws: generated state documents (any JSON in any field, repeated
// ids, missing and extra fields, huge and negative numbers, long texts, 0 to
// 200 finds, so that the long list's windowed path runs too) and generated
// stored records (snoozes, pass reasons, preferences, announced ids, the
// welcome mark, the device id, the stored copy of the state). It holds when
// no render reaches an error boundary, React reports nothing, and no card is
// shown twice. A failure prints its seed; FENIK_PROPERTY_SEED replays it, and
// FENIK_PROPERTY_RUNS makes a longer run.

import { QueryClientProvider, notifyManager } from '@tanstack/react-query'
import fc from 'fast-check'
import { act } from 'react'
import { createRoot } from 'react-dom/client'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import type { AuthSession } from '../../../frontend/session'
import { fakeApi, json } from '../fake-api'
import '../render-hook'
import { preparePopoverDocument } from './popover-setup'

const NOW = Date.UTC(2025, 2, 10, 12, 0, 0)
const DAY = 86_400_000
const USER = 'user-1'
const SESSION = { user: { id: USER, email: 'ana@firm.example' } } as unknown as AuthSession
// With the examples below; a short run, as every test run makes it.
const RUNS = Number(process.env.FENIK_PROPERTY_RUNS ?? 20)

// ---- values of every kind, for any field

const iso = fc.integer({ min: -40 * DAY, max: 40 * DAY }).map((ms) => new Date(NOW + ms).toISOString())
const hostile = fc.oneof(
  fc.jsonValue({ maxDepth: 2 }),
  fc.constantFrom(null, '', -1, 0, 1e308, -1e308, 2 ** 60, -(2 ** 60), 0.5, true, [], {}, 'NaN', '1e999', '<b>x</b>', '\u0000'),
  fc.string({ maxLength: 1000 }),
  fc.constant('long text '.repeat(100)),
)
// A field is absent, of its kind, or anything at all.
function field<T>(usual: fc.Arbitrary<T>): fc.Arbitrary<T | unknown> {
  return fc.oneof({ weight: 4, arbitrary: usual }, { weight: 1, arbitrary: hostile })
}
function withExtra<T extends object>(record: fc.Arbitrary<T>): fc.Arbitrary<T> {
  return fc.tuple(record, fc.dictionary(fc.string({ maxLength: 8 }), hostile, { maxKeys: 2 })).map(([r, extra]) => ({ ...extra, ...r }))
}
// A record whose every field may be missing, with a few fields no one asked for.
function optional(model: Record<string, fc.Arbitrary<unknown>>): fc.Arbitrary<Record<string, unknown>> {
  return withExtra(fc.record(model, { requiredKeys: [] }) as fc.Arbitrary<Record<string, unknown>>)
}

// Few enough ids and tenders that they repeat, enough that more than 50
// cards can be made.
const eventId = field(fc.oneof(fc.constantFrom('e1', 'e2', 'e3', 'shared', '1', 1), fc.nat(400).map((n) => `e${n}`)))
const tenderId = fc.oneof(fc.nat(300).map((n) => `T${n}`), fc.tuple(fc.nat(30), fc.nat(4)).map(([t, lot]) => `T${t}_${lot}`))
const country = fc.constantFrom('LV', 'lv', 'GB', 'XX', 'ZZ', '', 'ABC', 'L')
const currency = fc.constantFrom('EUR', 'USD', 'eur', 'XYZ', '', '€', 'EURO')
const amount = fc.oneof(fc.integer({ min: -1_000_000, max: 1_000_000_000 }), fc.double({ noNaN: false }))

const tender = optional({
  id: field(tenderId),
  title: field(fc.string({ maxLength: 200 })),
  buyer: field(fc.string({ maxLength: 60 })),
  country: field(country),
  value: field(amount),
  currency: field(currency),
  url: field(fc.constantFrom('https://zolva.example/t/1', '', 'javascript:alert(1)')),
  deadline: field(iso),
  bidders: field(fc.integer({ min: -3, max: 40 })),
  winner: field(fc.string({ maxLength: 40 })),
})

const event = optional({
  id: eventId,
  kind: field(fc.constantFrom('find', 'find', 'find', 'award', 'competitor', 'other')),
  title: field(fc.string({ maxLength: 120 })),
  fit: field(fc.integer({ min: -50, max: 250 })),
  why: field(fc.array(fc.string({ maxLength: 30 }), { maxLength: 4 }).map((parts) => parts.join(' · '))),
  created_at: field(iso),
  seen_at: field(fc.option(iso, { nil: null })),
  snooze_count: field(fc.integer({ min: -2, max: 5 })),
  tender: field(tender),
  payload: field(
    optional({
      tender: field(tender),
      won: field(fc.boolean()),
      title: field(fc.string({ maxLength: 60 })),
      value: field(amount),
      currency: field(currency),
      bidders: field(fc.integer({ min: -3, max: 40 })),
      winner: field(fc.string({ maxLength: 40 })),
      company: field(fc.string({ maxLength: 40 })),
      region: field(country),
      times: field(fc.integer({ min: -3, max: 99 })),
      under_estimate_pct: field(fc.integer({ min: -100, max: 300 })),
      profile_url: field(fc.string({ maxLength: 40 })),
    }),
  ),
})

const reminder = optional({
  id: field(fc.constantFrom('r1', 'r2', 'shared', 'e1')),
  due_at: field(iso),
  title: field(fc.string({ maxLength: 60 })),
  acked_at: field(fc.option(iso, { nil: null })),
  tender: field(tender),
})

const profile = optional({
  user_id: field(fc.constant(USER)),
  name: field(fc.string({ maxLength: 40 })),
  company: field(fc.string({ maxLength: 40 })),
  locale: field(fc.constantFrom('en', 'lv', '')),
  markets: field(fc.array(field(country), { maxLength: 5 })),
  codes: field(fc.array(field(fc.string({ maxLength: 10 })), { maxLength: 5 })),
  xp: field(amount),
  level: field(fc.integer({ min: -5, max: 1000 })),
  next_level_xp: field(amount),
  last_run_at: field(iso),
  settings: field(
    optional({
      quiet_hours: field(optional({ start: field(fc.constantFrom('20:00', '9:30', '25:99', 'late', '')), end: field(fc.constantFrom('08:00', '00:00', 'x')) })),
      max_per_day: field(amount),
      min_fit: field(amount),
    }),
  ),
})

function stateDocument(maxFinds: number): fc.Arbitrary<unknown> {
  const events = fc.integer({ min: 0, max: maxFinds }).chain((n) => fc.array(field(event), { minLength: n, maxLength: n }))
  const document = optional({
    profile: field(profile),
    events: field(events),
    reminders: field(fc.array(field(reminder), { maxLength: 6 })),
    stats: field(optional({ pending: field(amount), taken: field(amount) })),
    generated_at: field(iso),
  })
  return fc.oneof({ weight: 9, arbitrary: document }, { weight: 1, arbitrary: hostile })
}

// ---- what web storage holds

const snooze = optional({
  id: field(fc.oneof(eventId, fc.constantFrom('r1', 'shared'))),
  title: field(fc.string({ maxLength: 80 })),
  url: field(fc.constantFrom('https://zolva.example/t/2', '')),
  country: field(fc.option(country, { nil: null })),
  until: field(fc.integer({ min: -DAY, max: 20 * DAY }).map((ms) => new Date(NOW + ms).toISOString())),
  account: field(fc.constantFrom(USER, USER, 'user-2')),
})

// As stored: JSON text of the value, or text that is no JSON at all.
function storedText(value: fc.Arbitrary<unknown>): fc.Arbitrary<string | undefined> {
  return fc.option(fc.oneof({ weight: 5, arbitrary: value.map((v) => JSON.stringify(v) ?? 'undefined') }, { weight: 1, arbitrary: fc.string({ maxLength: 20 }) }), {
    nil: undefined,
  })
}

const storage = fc.record({
  'fenik:snoozed': storedText(field(fc.array(field(snooze), { maxLength: 8 }))),
  'fenik:pass-reasons': storedText(field(fc.array(field(optional({ id: eventId, reason: field(fc.string()), at: field(iso), account: field(fc.constant(USER)) })), { maxLength: 4 }))),
  'fenik:prefs': storedText(field(optional({ notifyMode: field(fc.constantFrom('all', 'fit', 'deadlines')), quietEnabled: field(fc.boolean()) }))),
  'fenik:notified': storedText(field(fc.array(field(fc.string({ maxLength: 12 })), { maxLength: 6 }))),
  'fenik:welcomed': fc.option(fc.constantFrom('1', '0', '', 'yes'), { nil: undefined }),
  'fenik:device_id': fc.option(fc.oneof(fc.uuid(), fc.string({ maxLength: 40 })), { nil: undefined }),
  'fenik:state': storedText(
    field(
      optional({
        data: stateDocument(60),
        at: field(fc.integer({ min: -DAY, max: DAY }).map((ms) => NOW + ms)),
        user: field(fc.constantFrom(USER, USER, 'user-2')),
      }),
    ),
  ),
})

// ---- drawing the popover

notifyManager.setScheduler(queueMicrotask)

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

interface Drawn {
  // Every problem seen, in words.
  problems: string[]
}

async function advance(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms))
}

// One page: fresh modules (the stores read web storage once per page), the
// storage given, the server answering with the document, and each tab
// opened in turn.
async function drawPopover(documentSent: unknown, stored: Record<string, string | undefined>): Promise<Drawn> {
  vi.resetModules()
  preparePopoverDocument()
  // jsdom has no scrolling; a notification scrolls its card into view.
  Element.prototype.scrollIntoView = () => undefined
  window.localStorage.clear()
  for (const [key, value] of Object.entries(stored)) if (value !== undefined) window.localStorage.setItem(key, value)

  const problems: string[] = []
  const logged = vi.mocked(console.log)
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void problems.push(`console.error: ${args.map(String).join(' ').slice(0, 300)}`))
  const api = fakeApi((call) => (call.path === '/api/fenik/state' ? new Response(JSON.stringify(documentSent) ?? '', { status: 200 }) : json({ ok: true })))
  vi.stubGlobal('fetch', api.fetch)

  const { setAccessTokenGetter } = await import('../../../frontend/core/api')
  const { createQueryClient } = await import('../../../frontend/core/query-client')
  const { MainPopover } = await import('../../../frontend/popover/main-popover')
  const { ErrorBoundary } = await import('../../../frontend/popover/error-boundary')
  setAccessTokenGetter(async () => 'tok')
  const client = createQueryClient()
  const container = document.createElement('div')
  document.body.append(container)
  const root = createRoot(container)

  const check = (where: string): void => {
    for (const call of logged.mock.calls) {
      if (call[0] === '[fenik]' && String(call[1]).startsWith('render error: ')) problems.push(`${where}: ${String(call[1]).split('\n')[0]}`)
    }
    logged.mockClear()
    if (container.textContent?.includes('Something broke in the window.')) problems.push(`${where}: the error panel shows`)
    const cards = [...container.querySelectorAll<HTMLElement>('article.find')].map((card) => card.dataset.id ?? '')
    if (new Set(cards).size !== cards.length) problems.push(`${where}: a card is shown twice (${cards.length} cards, ${new Set(cards).size} ids)`)
    const count = Number(container.querySelector('.tab .count')?.textContent ?? '0')
    if (cards.length > count) problems.push(`${where}: ${cards.length} cards for ${count} finds`)
    if (count <= 50 && container.querySelector('.tab[aria-selected="true"]')?.textContent?.startsWith('Finds') && cards.length > 0 && cards.length !== count) {
      problems.push(`${where}: ${cards.length} cards for ${count} finds`)
    }
  }

  try {
    await act(async () =>
      root.render(
        <ErrorBoundary>
          <QueryClientProvider client={client}>
            <MainPopover session={SESSION} autostart={null} version={null} />
          </QueryClientProvider>
        </ErrorBoundary>,
      ),
    )
    await advance(0)
    await advance(0)
    check('at start')
    // An urgent reminder opens Reminders first; the Finds tab comes last then.
    const firstTab = container.querySelector('.tab[aria-selected="true"]')?.textContent ?? ''
    for (const tab of ['Reminders', 'Settings', ...(firstTab.startsWith('Finds') ? [] : ['Finds'])]) {
      const button = [...container.querySelectorAll<HTMLElement>('[role="tab"]')].find((t) => t.textContent?.startsWith(tab))
      await act(async () => button?.click())
      await advance(0)
      check(`on ${tab}`)
    }
  } finally {
    await act(async () => root.unmount())
    container.remove()
    client.clear()
    setAccessTokenGetter(async () => null)
  }
  return { problems }
}

// The probes that found the faults, first: 52 finds sharing one id with a
// tender each and 8 others (the long list), 40 sharing one id (the short
// list), and snoozes of the signed-in account and of nobody whose fields are
// of the wrong type.
function repeated(count: number, others: number): unknown {
  const events = [
    ...Array.from({ length: count }, (_, i) => ({ id: 'same', kind: 'find', fit: 60, tender: { id: `T-same-${i}`, title: `Repeated ${i}` } })),
    ...Array.from({ length: others }, (_, i) => ({ id: `other-${i}`, kind: 'find', fit: 70, tender: { id: `T-other-${i}`, title: `Other ${i}` } })),
  ]
  return { profile: { markets: ['LV'] }, events }
}
const until = new Date(NOW + DAY).toISOString()
const oddSnoozes = JSON.stringify([
  { id: 's1', title: { x: 1 }, url: 'https://zolva.example/t/3', country: 7, until, account: USER },
  { id: 's2', title: 'Roads', url: ['x'], country: 'LV', until },
  { id: 's3', title: 5, url: '', country: { cc: 'LV' }, until, account: 42 },
])
const examples: [unknown, Record<string, string | undefined>][] = [
  [repeated(52, 8), {}],
  [repeated(40, 0), {}],
  [repeated(3, 46), { 'fenik:state': JSON.stringify({ data: repeated(40, 0), at: NOW - 60_000, user: USER }) }],
  [repeated(0, 3), { 'fenik:snoozed': oddSnoozes }],
  [repeated(0, 3), { 'fenik:snoozed': oddSnoozes, 'fenik:prefs': '{"notifyMode":{"x":1},"quietEnabled":"no"}' }],
]

it('draws any state document with any stored records, every card once', { timeout: 120_000 }, async () => {
  const seed = process.env.FENIK_PROPERTY_SEED ? Number(process.env.FENIK_PROPERTY_SEED) : Date.now() ^ (Math.random() * 0x7fffffff)
  const stored = storage.map((entries) => entries as Record<string, string | undefined>)
  const result = await fc.check(
    fc.asyncProperty(stateDocument(200), stored, async (documentSent, records) => {
      const { problems } = await drawPopover(documentSent, records)
      return problems.length === 0
    }),
    { seed, numRuns: RUNS, examples, endOnFailure: true },
  )
  if (result.failed) {
    // Drawn again for what went wrong; a failure that throws says so itself.
    const problems = await drawPopover(...(result.counterexample as [unknown, Record<string, string | undefined>])).then(
      (drawn) => drawn.problems,
      (err: unknown) => [String(err)],
    )
    const seen = [...new Set(problems)].slice(0, 10)
    expect.fail(`the popover broke (seed ${seed}, replay with FENIK_PROPERTY_SEED=${seed}):\n${seen.join('\n')}\n${fc.stringify(result.counterexample).slice(0, 4000)}`)
  }
})
