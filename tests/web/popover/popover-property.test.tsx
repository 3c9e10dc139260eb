// Whatever the server sends and whatever web storage holds, the signed-in
// popover draws: generated state documents (any JSON in any field, repeated
// and long ids, missing and extra fields, keys such as "__proto__" and
// "constructor", huge and negative numbers, long texts of any characters,
// lone surrogates among them, 0 to 200 finds and sometimes hundreds of
// reminders, so that the long lists' windowed paths run too), generated
// stored records (snoozes, pass reasons, preferences, announced ids, the
// welcome mark, the device id, the stored copy of the state; sometimes more
// records than are kept), and a generated answer to a decision on the first
// card. It holds when no render reaches an error boundary, React reports
// nothing, no card is shown twice, the head shows a whole level, and a
// decision answered with a profile without usable experience points leaves
// the head as the decision left it. A failure prints its seed;
// FENIK_PROPERTY_SEED replays it, and FENIK_PROPERTY_RUNS makes a longer run
// (the test's time limit grows with it).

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
// A bound against a hang, not for speed: a run takes well under a second
// alone, and several times that on a loaded machine.
const TIME_LIMIT_MS = 60_000 + 3_000 * RUNS

// ---- values of every kind, for any field

const iso = fc.integer({ min: -40 * DAY, max: 40 * DAY }).map((ms) => new Date(NOW + ms).toISOString())
// Texts of every kind: plain ASCII, any printable characters, any code
// points, and lone halves of surrogate pairs among them.
const loneSurrogate = fc.integer({ min: 0xd800, max: 0xdfff }).map((code) => String.fromCharCode(code))
function anyText(maxLength: number): fc.Arbitrary<string> {
  return fc.oneof(
    { weight: 3, arbitrary: fc.string({ maxLength }) },
    { weight: 2, arbitrary: fc.string({ unit: 'grapheme', maxLength }) },
    { weight: 1, arbitrary: fc.string({ unit: 'binary', maxLength }) },
    { weight: 1, arbitrary: fc.array(fc.oneof(fc.string({ unit: 'binary', maxLength: 3 }), loneSurrogate), { maxLength: Math.min(maxLength, 12) }).map((parts) => parts.join('')) },
  )
}
// Keys an object's own fields must never be mistaken for.
const oddKey = fc.constantFrom('__proto__', 'constructor', 'prototype', 'toString', 'valueOf', 'hasOwnProperty', '__defineGetter__')
// An object with these own fields, "__proto__" included, as JSON.parse
// makes one of such a text.
function ownFields(pairs: [string, unknown][]): Record<string, unknown> {
  const fields: Record<string, unknown> = {}
  for (const [key, value] of pairs) Object.defineProperty(fields, key, { value, enumerable: true, writable: true, configurable: true })
  return fields
}
const hostile = fc.oneof(
  fc.jsonValue({ maxDepth: 2 }),
  fc.constantFrom(null, '', -1, 0, 1e308, -1e308, 2 ** 60, -(2 ** 60), 0.5, true, [], {}, 'NaN', '1e999', '<b>x</b>', '\u0000', '\ud800', 'Ā\udc00z'),
  fc.constantFrom(
    JSON.parse('{"__proto__": {"id": "x", "xp": 999, "level": 9}}') as unknown,
    JSON.parse('{"constructor": {"prototype": {"id": 1}}, "toString": "no"}') as unknown,
  ),
  anyText(1000),
  fc.constant('long text '.repeat(100)),
)
// A field is absent, of its kind, or anything at all.
function field<T>(usual: fc.Arbitrary<T>): fc.Arbitrary<T | unknown> {
  return fc.oneof({ weight: 4, arbitrary: usual }, { weight: 1, arbitrary: hostile })
}
function withExtra<T extends object>(record: fc.Arbitrary<T>): fc.Arbitrary<T> {
  const key = fc.oneof(anyText(8), oddKey)
  return fc.tuple(record, fc.array(fc.tuple(key, hostile), { maxLength: 2 })).map(([r, extra]) => ({ ...ownFields(extra), ...r }))
}
// A record whose every field may be missing, with a few fields no one asked for.
function optional(model: Record<string, fc.Arbitrary<unknown>>): fc.Arbitrary<Record<string, unknown>> {
  return withExtra(fc.record(model, { requiredKeys: [] }) as fc.Arbitrary<Record<string, unknown>>)
}
// Mostly a few, sometimes many: `many` of them, made cheaply from their index.
function fewOrMany<T>(few: fc.Arbitrary<T[]>, many: { min: number; max: number }, make: (i: number) => T): fc.Arbitrary<T[]> {
  return fc.oneof(
    { weight: 9, arbitrary: few },
    { weight: 1, arbitrary: fc.integer(many).map((n) => Array.from({ length: n }, (_, i) => make(i))) },
  )
}

// Few enough ids and tenders that they repeat, enough that more than 50
// cards can be made.
// Now and then an id is long, or of any characters.
const eventId = field(
  fc.oneof(
    { weight: 8, arbitrary: fc.oneof(fc.constantFrom('e1', 'e2', 'e3', 'shared', '1', 1, '__proto__', 'constructor'), fc.nat(400).map((n) => `e${n}`)) },
    { weight: 1, arbitrary: fc.tuple(fc.nat(3), fc.integer({ min: 200, max: 5_000 })).map(([n, length]) => `e${n}`.padEnd(length, 'x')) },
    { weight: 1, arbitrary: anyText(40) },
  ),
)
const tenderId = fc.oneof(
  fc.nat(300).map((n) => `T${n}`),
  fc.tuple(fc.nat(30), fc.nat(4)).map(([t, lot]) => `T${t}_${lot}`),
  fc.constantFrom('__proto__', 'constructor_1', 'T/1?x#y_2'),
  anyText(20),
)
const country = fc.constantFrom('LV', 'lv', 'GB', 'XX', 'ZZ', '', 'ABC', 'L')
const currency = fc.constantFrom('EUR', 'USD', 'eur', 'XYZ', '', '€', 'EURO')
const amount = fc.oneof(fc.integer({ min: -1_000_000, max: 1_000_000_000 }), fc.double({ noNaN: false }))

const tender = optional({
  id: field(tenderId),
  title: field(anyText(200)),
  buyer: field(anyText(60)),
  country: field(country),
  value: field(amount),
  currency: field(currency),
  url: field(fc.constantFrom('https://zolva.example/t/1', '', 'javascript:alert(1)')),
  deadline: field(iso),
  bidders: field(fc.integer({ min: -3, max: 40 })),
  winner: field(anyText(40)),
})

const event = optional({
  id: eventId,
  kind: field(fc.constantFrom('find', 'find', 'find', 'award', 'competitor', 'other')),
  title: field(anyText(120)),
  fit: field(fc.integer({ min: -50, max: 250 })),
  why: field(fc.array(anyText(30), { maxLength: 4 }).map((parts) => parts.join(' · '))),
  created_at: field(iso),
  seen_at: field(fc.option(iso, { nil: null })),
  snooze_count: field(fc.integer({ min: -2, max: 5 })),
  tender: field(tender),
  payload: field(
    optional({
      tender: field(tender),
      won: field(fc.boolean()),
      title: field(anyText(60)),
      value: field(amount),
      currency: field(currency),
      bidders: field(fc.integer({ min: -3, max: 40 })),
      winner: field(anyText(40)),
      company: field(anyText(40)),
      region: field(country),
      times: field(fc.integer({ min: -3, max: 99 })),
      under_estimate_pct: field(fc.integer({ min: -100, max: 300 })),
      profile_url: field(anyText(40)),
    }),
  ),
})

const reminder = optional({
  id: field(fc.constantFrom('r1', 'r2', 'shared', 'e1')),
  due_at: field(iso),
  title: field(anyText(60)),
  acked_at: field(fc.option(iso, { nil: null })),
  tender: field(tender),
})

const profile = optional({
  user_id: field(fc.constant(USER)),
  name: field(anyText(40)),
  company: field(anyText(40)),
  locale: field(fc.constantFrom('en', 'lv', '')),
  markets: field(fc.array(field(country), { maxLength: 5 })),
  codes: field(fc.array(field(anyText(10)), { maxLength: 5 })),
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
    reminders: field(
      fewOrMany(fc.array(field(reminder), { maxLength: 6 }), { min: 51, max: 400 }, (i) => ({
        id: `r-many-${i}`,
        due_at: new Date(NOW + (i - 5) * 3_600_000).toISOString(),
        tender: { title: `Deadline ${i}` },
      })),
    ),
    stats: field(optional({ pending: field(amount), taken: field(amount) })),
    generated_at: field(iso),
  })
  return fc.oneof({ weight: 9, arbitrary: document }, { weight: 1, arbitrary: hostile })
}

// ---- what web storage holds

const snooze = optional({
  id: field(fc.oneof(eventId, fc.constantFrom('r1', 'shared'))),
  title: field(anyText(80)),
  url: field(fc.constantFrom('https://zolva.example/t/2', '')),
  country: field(fc.option(country, { nil: null })),
  until: field(fc.integer({ min: -DAY, max: 20 * DAY }).map((ms) => new Date(NOW + ms).toISOString())),
  account: field(fc.constantFrom(USER, USER, 'user-2')),
})

// As stored: JSON text of the value, or text that is no JSON at all.
function storedText(value: fc.Arbitrary<unknown>): fc.Arbitrary<string | undefined> {
  return fc.option(fc.oneof({ weight: 5, arbitrary: value.map((v) => JSON.stringify(v) ?? 'undefined') }, { weight: 1, arbitrary: anyText(20) }), {
    nil: undefined,
  })
}

const storage = fc.record({
  // More snoozes, pass reasons and announced ids than are kept, at times.
  'fenik:snoozed': storedText(
    field(
      fewOrMany(fc.array(field(snooze), { maxLength: 8 }), { min: 490, max: 1_200 }, (i) => ({
        id: `e${i % 450}`,
        title: `Snoozed ${i}`,
        url: '',
        country: 'LV',
        until: new Date(NOW + (i - 20) * 60_000).toISOString(),
        account: i % 7 === 0 ? 'user-2' : USER,
      })),
    ),
  ),
  'fenik:pass-reasons': storedText(
    field(
      fewOrMany(
        fc.array(field(optional({ id: eventId, reason: field(anyText(20)), at: field(iso), account: field(fc.constant(USER)) })), { maxLength: 4 }),
        { min: 490, max: 1_000 },
        (i) => ({ id: `e${i}`, reason: 'Other', at: new Date(NOW - i * 60_000).toISOString(), account: USER }),
      ),
    ),
  ),
  'fenik:prefs': storedText(field(optional({ notifyMode: field(fc.constantFrom('all', 'fit', 'deadlines')), quietEnabled: field(fc.boolean()) }))),
  // Records of either account, and plain ids as they were stored before they had one.
  'fenik:notified': storedText(
    field(
      fewOrMany(
        fc.array(field(fc.oneof(anyText(12), optional({ id: field(fc.oneof(eventId, fc.constantFrom('level:2', 'level:5'))), account: field(fc.constantFrom(USER, 'user-2')) }))), {
          maxLength: 6,
        }),
        { min: 490, max: 1_000 },
        (i) => ({ id: `e${i}`, account: i % 5 === 0 ? 'user-2' : USER }),
      ),
    ),
  ),
  'fenik:welcomed': fc.option(fc.constantFrom('1', '0', '', 'yes'), { nil: undefined }),
  'fenik:device_id': fc.option(fc.oneof(fc.uuid(), anyText(40)), { nil: undefined }),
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

// ---- what the server answers a decision with

// Profiles of every shape, those of nothing usable often among them.
const decisionAnswer = fc.oneof(
  { weight: 3, arbitrary: optional({ ok: field(fc.boolean()), profile: field(profile) }) },
  {
    weight: 2,
    arbitrary: fc
      .constantFrom({}, { level: 1 }, { level: 9, next_level_xp: 20 }, { xp: 'lots', level: { n: 4 } }, { xp: null }, { xp: -30, level: 1 }, { xp: [85] }, [])
      .map((shape) => ({ ok: true, profile: shape })),
  },
  { weight: 1, arbitrary: hostile },
)

// Experience points as the state document's profile would take them.
function usableXp(value: unknown): boolean {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN
  return Number.isFinite(n) && n >= 0 && n <= Number.MAX_SAFE_INTEGER
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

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
// storage given, the server answering with the document, each tab opened in
// turn, and then the first card taken, its decisions answered with
// `answerSent` while the state fetched after them waits.
async function drawPopover(documentSent: unknown, stored: Record<string, string | undefined>, answerSent: unknown): Promise<Drawn> {
  vi.resetModules()
  preparePopoverDocument()
  // jsdom has no scrolling; a notification scrolls its card into view.
  Element.prototype.scrollIntoView = () => undefined
  window.localStorage.clear()
  for (const [key, value] of Object.entries(stored)) if (value !== undefined) window.localStorage.setItem(key, value)

  const problems: string[] = []
  const logged = vi.mocked(console.log)
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void problems.push(`console.error: ${args.map(String).join(' ').slice(0, 300)}`))
  // Answers the server holds back until the test lets them go.
  const held: { decisions: (() => void)[]; states: (() => void)[]; holdStates: boolean } = { decisions: [], states: [], holdStates: false }
  const api = fakeApi((call) => {
    const answer = (): Response =>
      call.path === '/api/fenik/state' ? new Response(JSON.stringify(documentSent) ?? '', { status: 200 }) : new Response(JSON.stringify(answerSent) ?? '', { status: 200 })
    if (call.path.endsWith('/decision')) return new Promise<Response>((resolve) => held.decisions.push(() => resolve(answer())))
    if (call.path !== '/api/fenik/state') return json({ ok: true })
    if (!held.holdStates) return answer()
    return new Promise<Response>((resolve) => held.states.push(() => resolve(answer())))
  })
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
    const rows = [...container.querySelectorAll('[data-row]')].map((row) => row.getAttribute('data-row'))
    if (new Set(rows).size !== rows.length) problems.push(`${where}: a reminder or snooze is shown twice`)
    const level = container.querySelector('.lvl')?.textContent
    if (level !== undefined && !/^Level [1-9]\d*$/.test(level)) problems.push(`${where}: the head shows "${level}"`)
  }
  const head = (): string => `${container.querySelector('.lvl')?.textContent ?? ''} / ${container.querySelector('.xp-txt')?.textContent ?? ''}`

  // The first card taken by a swipe to the right; its decisions answered
  // once the head shows the decision's own change.
  const takeFirstCard = async (): Promise<void> => {
    const finds = [...container.querySelectorAll<HTMLElement>('[role="tab"]')].find((t) => t.textContent?.startsWith('Finds'))
    await act(async () => finds?.click())
    const card = container.querySelector('article.find')
    if (!card) return
    held.holdStates = true
    for (const [type, x] of [['pointerdown', 100], ['pointermove', 300], ['pointerup', 300]] as const) {
      await act(async () => card.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1, clientX: x, clientY: 10 })))
    }
    await advance(260)
    for (let i = 0; i < 3; i++) await advance(0)
    if (held.decisions.length === 0) return
    const decided = head()
    for (const answer of held.decisions.splice(0)) answer()
    for (let i = 0; i < 3; i++) await advance(0)
    check('after a decision')
    // Answered with a profile the page cannot go by: the cached one stands.
    const answered: unknown = JSON.parse(JSON.stringify(answerSent) ?? 'null')
    if (isObject(answered) && !(isObject(answered.profile) && usableXp(answered.profile.xp)) && head() !== decided) {
      problems.push(`after a decision: the head changed from "${decided}" to "${head()}" for a profile without usable experience points`)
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
    await takeFirstCard()
  } finally {
    for (const release of [...held.decisions.splice(0), ...held.states.splice(0)]) release()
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
const answered = { ok: true }
// A level 3 profile, and a decision answered with an empty one.
const levelThree = { ...(repeated(0, 3) as object), profile: { markets: ['LV'], xp: 85, level: 3 } }
const examples: [unknown, Record<string, string | undefined>, unknown][] = [
  [repeated(52, 8), {}, answered],
  [repeated(40, 0), {}, answered],
  [repeated(3, 46), { 'fenik:state': JSON.stringify({ data: repeated(40, 0), at: NOW - 60_000, user: USER }) }, answered],
  [repeated(0, 3), { 'fenik:snoozed': oddSnoozes }, answered],
  [repeated(0, 3), { 'fenik:snoozed': oddSnoozes, 'fenik:prefs': '{"notifyMode":{"x":1},"quietEnabled":"no"}' }, answered],
  [levelThree, {}, { ok: true, profile: {} }],
]

it('draws any state document with any stored records and any decision answer, every card once', { timeout: TIME_LIMIT_MS }, async () => {
  const seed = process.env.FENIK_PROPERTY_SEED ? Number(process.env.FENIK_PROPERTY_SEED) : Date.now() ^ (Math.random() * 0x7fffffff)
  const stored = storage.map((entries) => entries as Record<string, string | undefined>)
  const result = await fc.check(
    fc.asyncProperty(stateDocument(200), stored, decisionAnswer, async (documentSent, records, answerSent) => {
      const { problems } = await drawPopover(documentSent, records, answerSent)
      return problems.length === 0
    }),
    { seed, numRuns: RUNS, examples, endOnFailure: true },
  )
  if (result.failed) {
    // Drawn again for what went wrong; a failure that throws says so itself.
    const problems = await drawPopover(...(result.counterexample as [unknown, Record<string, string | undefined>, unknown])).then(
      (drawn) => drawn.problems,
      (err: unknown) => [String(err)],
    )
    const seen = [...new Set(problems)].slice(0, 10)
    expect.fail(`the popover broke (seed ${seed}, replay with FENIK_PROPERTY_SEED=${seed}):\n${seen.join('\n')}\n${fc.stringify(result.counterexample).slice(0, 4000)}`)
  }
})
