import { describe, expect, it } from 'vitest'
import { fixtureState } from '../../devserver/fixture.mjs'
import { normaliseState } from '../../frontend/core/normalise-state'
import { deriveView } from '../../frontend/core/view-model'

const HOUR = 3_600_000
const DAY = 24 * HOUR
// The moment the fixture was made for.
const T0 = Date.UTC(2025, 2, 10, 12, 0, 0)
const iso = (ms: number): string => new Date(ms).toISOString()

const fixture = normaliseState(fixtureState(T0))

describe('the view of the fixture when it was made', () => {
  const view = deriveView(fixture, T0)

  it('makes one card per tender, newest first, the lots of a tender together', () => {
    expect(view.finds.map((f) => [f.id, f.ids])).toEqual([
      ['ev-1041', ['ev-1041', 'ev-1042', 'ev-1043']],
      ['ev/EE/2025-0118', ['ev/EE/2025-0118']],
      ['ev-0978', ['ev-0978', 'ev-0977']],
      ['ev-0903', ['ev-0903']],
      ['ev-0850', ['ev-0850']],
    ])
  })

  it('shows a tender of three lots with the sum of their values and "3 lots" first', () => {
    expect(view.finds[0]).toEqual({
      id: 'ev-1041',
      ids: ['ev-1041', 'ev-1042', 'ev-1043'],
      meta: 'Latvian State Roads',
      ago: '2h ago',
      title: 'Resurfacing of regional roads in Vidzeme',
      country: 'LV',
      countryName: 'Latvia',
      flag: '\u{1F1F1}\u{1F1FB}',
      value: '€1,055,000',
      fit: 82,
      why: ['3 lots', 'Road repair (45233142)', 'Latvia', 'Value within your range'],
      fresh: true,
      url: 'https://zolva.example/tenders/LV-2025-0412',
      deadline: iso(T0 + 30 * HOUR),
    })
  })

  it('shows the best lot and its value when one lot has none', () => {
    expect(view.finds[2]).toMatchObject({
      id: 'ev-0978',
      ago: '1d ago',
      value: '€96,000',
      fit: 71,
      why: ['2 lots', 'Facility services', 'Lithuania', 'Multi-year contract'],
      fresh: false,
      countryName: 'Lithuania',
    })
  })

  it('shows values in their own currency and a find without a tender by its own title', () => {
    expect(view.finds[3]).toMatchObject({ value: 'PLN\u00a01,250,000', ago: '3d ago', fresh: false, flag: '\u{1F1F5}\u{1F1F1}' })
    expect(view.finds[4]).toEqual({
      id: 'ev-0850',
      ids: ['ev-0850'],
      meta: '',
      ago: '6d ago',
      title: 'Framework agreement for technical translation services',
      country: null,
      countryName: '',
      flag: '',
      value: '',
      fit: 0,
      why: [],
      fresh: true,
      url: '',
      deadline: null,
    })
  })

  it('lists the fresh cards by their best event', () => {
    expect(view.unseenFinds).toEqual(['ev-1041', 'ev/EE/2025-0118', 'ev-0850'])
  })

  it('turns the open reminders into countdowns, soonest first, the first urgent one on top', () => {
    expect(view.reminders.map(({ id, big, small, urgent }) => ({ id, big, small, urgent }))).toEqual([
      { id: 'rm-501', big: '30h', small: 'left', urgent: true },
      { id: 'rm-502', big: '4d', small: '5h left', urgent: false },
      { id: 'rm-503', big: '20d', small: 'left', urgent: false },
    ])
    expect(view.reminders[0]).toMatchObject({
      title: 'Submission deadline',
      ref: 'Resurfacing of regional roads in Vidzeme',
      dueMs: T0 + 30 * HOUR,
      url: 'https://zolva.example/tenders/LV-2025-0412',
    })
    expect(view.urgent).toEqual({ title: 'Submission deadline', ref: 'Resurfacing of regional roads in Vidzeme', big: '30h' })
  })

  it('shows the unseen awards and competitors in document order', () => {
    expect(view.awards).toEqual([
      {
        id: 'ev-aw-12',
        won: true,
        title: 'Kaunas county library renovation design',
        value: '€64,500',
        bidders: 4,
        winner: 'Ozols Build SIA',
        url: 'https://zolva.example/tenders/LT-2025-2210',
      },
      {
        id: 'ev-aw-13',
        won: false,
        title: 'Street lighting upgrade in Jelgava',
        value: '€310,000',
        bidders: 7,
        winner: 'Baltic Asphalt SIA',
        url: 'https://zolva.example/tenders/LV-2025-0277',
      },
    ])
    expect(view.competitors).toEqual([
      {
        id: 'ev-cp-31',
        name: 'Nordic Roads AS',
        where: 'Estonia',
        times: 3,
        underPct: 12,
        url: 'https://zolva.example/companies/nordic-roads-as',
      },
    ])
  })

  it('names the markets and keeps the codes', () => {
    expect(view.marketNames).toEqual(['Latvia', 'Lithuania', 'Estonia', 'Poland'])
    expect(view.codes).toEqual(['45233142', '45000000', '71320000'])
  })
})

describe('the view of the fixture later', () => {
  it('30 minutes before the first deadline counts minutes', () => {
    const view = deriveView(fixture, T0 + 29.5 * HOUR)
    expect(view.urgent).toMatchObject({ big: '30m' })
    expect(view.finds[0]!.ago).toBe('1d ago')
  })

  it('after the first deadline shows it overdue and still urgent', () => {
    const view = deriveView(fixture, T0 + 31 * HOUR)
    expect(view.reminders.map(({ id, big, small, urgent }) => ({ id, big, small, urgent }))).toEqual([
      { id: 'rm-501', big: 'now', small: 'overdue', urgent: true },
      { id: 'rm-502', big: '2d', small: '22h left', urgent: false },
      { id: 'rm-503', big: '18d', small: '17h left', urgent: false },
    ])
    expect(view.urgent).toEqual({ title: 'Submission deadline', ref: 'Resurfacing of regional roads in Vidzeme', big: 'now' })
  })

  it('two days before the second deadline makes it urgent', () => {
    const view = deriveView(fixture, T0 + 4 * DAY + 5 * HOUR - 47 * HOUR)
    expect(view.reminders.find((r) => r.id === 'rm-502')).toMatchObject({ big: '47h', urgent: true })
  })
})

describe('grouping', () => {
  const tenderEvent = (id: string, tenderId: string, fit: number | null, value: number | undefined, createdAgo: number) => ({
    id,
    fit,
    created_at: iso(T0 - createdAgo),
    tender: { id: tenderId, title: 'T9', currency: 'EUR', ...(value === undefined ? {} : { value }) },
  })

  it('sums the lots only when every lot has a value', () => {
    const all = normaliseState({
      events: [tenderEvent('a', 'T9_1', 60, 100, 1), tenderEvent('b', 'T9_2', 70, 200, 2), tenderEvent('c', 'T9_3', 50, 300, 3)],
    })
    expect(deriveView(all, T0).finds).toMatchObject([{ id: 'b', ids: ['a', 'b', 'c'], value: '€600', why: ['3 lots'] }])
    const oneMissing = normaliseState({
      events: [tenderEvent('a', 'T9_1', 60, 100, 1), tenderEvent('b', 'T9_2', 70, 200, 2), tenderEvent('c', 'T9_3', 50, undefined, 3)],
    })
    expect(deriveView(oneMissing, T0).finds).toMatchObject([{ id: 'b', value: '€200' }])
  })

  it('with equal fits takes the newer event as the best', () => {
    const state = normaliseState({ events: [tenderEvent('old', 'T9_1', 80, 1, 5), tenderEvent('new', 'T9_2', 80, 1, 1)] })
    expect(deriveView(state, T0).finds.map((f) => [f.id, f.ids])).toEqual([['new', ['new', 'old']]])
  })

  it('puts finds without a tender and with equal titles on one card', () => {
    const state = normaliseState({
      events: [
        { id: 'x1', title: 'Translation', created_at: iso(T0 - HOUR) },
        { id: 'x2', title: 'Translation', created_at: iso(T0 - 2 * HOUR), seen_at: iso(T0) },
        { id: 'y', title: 'Catering', created_at: iso(T0 - 3 * HOUR) },
      ],
    })
    expect(deriveView(state, T0).finds.map((f) => f.ids)).toEqual([['x1', 'x2'], ['y']])
  })

  it('keeps a tender whose id has no lot number apart from the lots of another', () => {
    const state = normaliseState({
      events: [tenderEvent('a', '4711_2', 1, 1, 1), tenderEvent('b', '4711_3', 1, 1, 2), tenderEvent('c', '4711x', 1, 1, 3)],
    })
    expect(deriveView(state, T0).finds.map((f) => f.ids)).toEqual([['a', 'b'], ['c']])
  })

  it('leaves out events of other kinds, seen awards and acknowledged reminders', () => {
    const state = normaliseState({
      events: [
        { id: 'n', kind: 'news' },
        { id: 'aw', kind: 'award', seen_at: iso(T0) },
      ],
      reminders: [{ id: 'r', due_at: iso(T0 + HOUR), acked_at: iso(T0) }],
    })
    const view = deriveView(state, T0)
    expect(view).toMatchObject({ finds: [], awards: [], reminders: [], urgent: null, unseenFinds: [] })
  })

  it('names a competitor without a region "your markets"', () => {
    const state = normaliseState({ events: [{ id: 'c', kind: 'competitor', title: 'Rival', payload: {} }] })
    expect(deriveView(state, T0).competitors).toEqual([
      { id: 'c', name: 'Rival', where: 'your markets', times: 1, underPct: null, url: null },
    ])
  })
})

// The tender and the payload are carried as sent: the view reads a field of
// the wrong type, or an amount or count that makes no sense, as absent.
describe('odd values in the tender and the payload', () => {
  const viewOf = (event: Record<string, unknown>) => deriveView(normaliseState({ events: [{ id: 'e1', created_at: iso(T0), ...event }] }), T0)

  it.each([
    {
      name: 'texts that are not strings',
      tender: { title: { text: 'Roads' }, buyer: ['Riga'], country: 71, url: { href: 'x' }, deadline: 5, currency: 'EUR', value: 100 },
      expected: { title: '', meta: '', country: null, countryName: '', flag: '', url: '', deadline: null, value: '€100' },
    },
    { name: 'a negative amount', tender: { value: -5 }, expected: { value: '' } },
    { name: 'an amount beyond exact numbers', tender: { value: 1e300 }, expected: { value: '' } },
    { name: 'a currency that is not a string', tender: { value: 100, currency: { code: 'USD' } }, expected: { value: '€100' } },
  ])('find: $name', ({ tender, expected }) => {
    expect(viewOf({ tender }).finds[0]).toMatchObject(expected)
  })

  it('groups lots by a numeric tender id, but not by one that is an object', () => {
    const state = normaliseState({
      events: [
        { id: 'a', title: 'A', created_at: iso(T0 - 1), tender: { id: 4711 } },
        { id: 'b', title: 'B', created_at: iso(T0 - 2), tender: { id: 4711 } },
        { id: 'c', title: 'C', created_at: iso(T0 - 3), tender: { id: { n: 1 } } },
        { id: 'd', title: 'D', created_at: iso(T0 - 4), tender: { id: { n: 1 } } },
      ],
    })
    expect(deriveView(state, T0).finds.map((f) => f.ids)).toEqual([['a', 'b'], ['c'], ['d']])
  })

  it.each([
    {
      name: 'texts and counts of the wrong type fall back to the tender',
      payload: { won: true, title: { t: 1 }, value: 1e300, bidders: -2, winner: { n: 'Ozols' } },
      expected: { title: 'Bridge', value: '€5,000', bidders: 3, winner: 'Ozols Ltd' },
    },
    {
      name: 'an empty winner and bidders that are no count',
      payload: { winner: '', bidders: 'many' },
      expected: { winner: 'Ozols Ltd', bidders: 3 },
    },
    {
      name: 'nothing usable in either',
      payload: { bidders: 2.5 },
      tender: { title: 'Bridge' },
      expected: { bidders: null, winner: null, value: '' },
    },
  ])('award: $name', ({ payload, tender, expected }) => {
    const view = viewOf({ kind: 'award', payload, tender: tender ?? { title: 'Bridge', value: 5000, bidders: 3, winner: 'Ozols Ltd' } })
    expect(view.awards[0]).toMatchObject(expected)
  })

  it.each([
    { name: 'times empty', payload: { times: '' }, expected: { times: 1 } },
    { name: 'times an object', payload: { times: { n: 3 } }, expected: { times: 1 } },
    { name: 'times negative', payload: { times: -4 }, expected: { times: 1 } },
    { name: 'times not whole', payload: { times: 2.5 }, expected: { times: 1 } },
    { name: 'times as text', payload: { times: '3' }, expected: { times: 3 } },
    { name: 'a name and region that are not texts', payload: { company: { n: 'R' }, region: 5 }, expected: { name: 'Rival', where: 'your markets' } },
    { name: 'an infinite share under the estimate', payload: { under_estimate_pct: JSON.parse('1e400') }, expected: { underPct: null } },
    { name: 'a profile link that is not a text', payload: { profile_url: ['x'] }, expected: { url: null } },
  ])('competitor: $name', ({ payload, expected }) => {
    expect(viewOf({ kind: 'competitor', title: 'Rival', payload }).competitors[0]).toMatchObject(expected)
  })
})
