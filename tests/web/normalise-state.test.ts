import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { levelForXp, levelStartXp } from '../../frontend/core/level'
import { normaliseState } from '../../frontend/core/normalise-state'

const NOW = '2025-03-10T12:00:00.000Z'

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(NOW))
})

afterEach(() => {
  vi.useRealTimers()
})

const EMPTY_PROFILE = {
  user_id: '',
  name: null,
  company: null,
  locale: 'en',
  markets: [],
  codes: [],
  xp: 0,
  level: 1,
  next_level_xp: 20,
  settings: {
    max_per_day: 10,
    min_fit: 55,
    awards: true,
    competitors: true,
    reminder_days: 3,
    quiet_hours: { start: '20:00', end: '08:00' },
  },
  device: null,
  last_seen_at: null,
  last_run_at: null,
}

const EMPTY_STATE = {
  profile: EMPTY_PROFILE,
  events: [],
  reminders: [],
  stats: { pending: 0, taken: 0, passed: 0, snoozed: 0 },
  generated_at: NOW,
}

describe('normaliseState of documents that are not usable at all', () => {
  it.each([null, undefined, 42, 'state', [], [{ profile: { xp: 100 } }], { profile: 'x', stats: [], events: {}, reminders: 'no' }])(
    '%j gives the empty state',
    (document) => {
      expect(normaliseState(document)).toEqual(EMPTY_STATE)
    },
  )
})

describe('normaliseState of the profile', () => {
  const cases: { name: string; profile: unknown; expected: Record<string, unknown> }[] = [
    { name: 'xp 85 without a level', profile: { xp: 85 }, expected: { xp: 85, level: 3, next_level_xp: 180 } },
    { name: 'xp as text', profile: { xp: '85' }, expected: { xp: 85, level: 3 } },
    { name: 'xp not a number', profile: { xp: 'lots' }, expected: { xp: 0, level: 1, next_level_xp: 20 } },
    { name: 'level 0 and next 0', profile: { xp: 20, level: 0, next_level_xp: 0 }, expected: { level: 2, next_level_xp: 80 } },
    { name: 'level and next as sent', profile: { xp: 5, level: 7, next_level_xp: 999 }, expected: { level: 7, next_level_xp: 999 } },
    { name: 'next level after a sent level', profile: { xp: 5, level: 4 }, expected: { level: 4, next_level_xp: 320 } },
    { name: 'user id as a number', profile: { user_id: 17 }, expected: { user_id: '17' } },
    { name: 'empty locale', profile: { locale: '' }, expected: { locale: 'en' } },
    { name: 'locale as sent', profile: { locale: 'lv' }, expected: { locale: 'lv' } },
    { name: 'markets and codes not lists', profile: { markets: 'LV', codes: { a: 1 } }, expected: { markets: [], codes: [] } },
    { name: 'lists kept', profile: { markets: ['LV', 'EE'], codes: ['45000000'] }, expected: { markets: ['LV', 'EE'], codes: ['45000000'] } },
    { name: 'name and company', profile: { name: 'Ilze', company: 'Ozols' }, expected: { name: 'Ilze', company: 'Ozols' } },
    { name: 'device and times', profile: { device: { id: 1 }, last_run_at: '2025-03-10T09:00:00Z' }, expected: { device: { id: 1 }, last_run_at: '2025-03-10T09:00:00Z', last_seen_at: null } },
    { name: 'state version kept', profile: { state_version: 3 }, expected: { state_version: 3 } },
  ]

  it.each(cases)('$name', ({ profile, expected }) => {
    expect(normaliseState({ profile }).profile).toMatchObject(expected)
  })

  it('leaves state_version absent when it was not sent', () => {
    expect('state_version' in normaliseState({ profile: {} }).profile).toBe(false)
  })
})

describe('normaliseState of the settings', () => {
  const cases: { name: string; settings: unknown; expected: Record<string, unknown> }[] = [
    { name: 'not an object', settings: 'quiet', expected: EMPTY_PROFILE.settings },
    { name: 'zeros fall back', settings: { max_per_day: 0, reminder_days: 0 }, expected: { max_per_day: 10, reminder_days: 3 } },
    { name: 'texts that are not numbers fall back', settings: { max_per_day: 'x', reminder_days: 'y' }, expected: { max_per_day: 10, reminder_days: 3 } },
    { name: 'min_fit null', settings: { min_fit: null }, expected: { min_fit: 55 } },
    { name: 'min_fit not a number', settings: { min_fit: 'high' }, expected: { min_fit: 0 } },
    { name: 'min_fit 0 kept', settings: { min_fit: 0 }, expected: { min_fit: 0 } },
    { name: 'awards and competitors null', settings: { awards: null, competitors: null }, expected: { awards: true, competitors: true } },
    { name: 'awards and competitors false', settings: { awards: false, competitors: false }, expected: { awards: false, competitors: false } },
    { name: 'quiet hours not an object', settings: { quiet_hours: 5 }, expected: { quiet_hours: { start: '20:00', end: '08:00' } } },
    { name: 'quiet hours empty texts', settings: { quiet_hours: { start: '', end: '' } }, expected: { quiet_hours: { start: '20:00', end: '08:00' } } },
    { name: 'quiet hours as sent', settings: { quiet_hours: { start: '22:00', end: '7:00' } }, expected: { quiet_hours: { start: '22:00', end: '7:00' } } },
    { name: 'sound and badge as sent', settings: { sound: 'chime', badge: 0 }, expected: { sound: 'chime', badge: 0 } },
  ]

  it.each(cases)('$name', ({ settings, expected }) => {
    expect(normaliseState({ profile: { settings } }).profile.settings).toMatchObject(expected)
  })
})

describe('normaliseState of events', () => {
  it('drops entries that are not objects or have no id, in the order sent', () => {
    const events = [{ id: 'a' }, null, 'b', { title: 'no id' }, { id: '' }, { id: null }, [1], { id: 7 }, { id: 'c' }]
    expect(normaliseState({ events }).events.map((e) => e.id)).toEqual(['a', '7', 'c'])
  })

  it('keeps only the first of the entries that share an id, also when one sent it as a number', () => {
    const events = [
      { id: 'a', title: 'first a' },
      { id: 7, title: 'first 7' },
      { id: 'a', title: 'second a', kind: 'award' },
      { id: 'b', title: 'b' },
      { id: '7', title: 'second 7' },
      ...Array.from({ length: 50 }, (_, i) => ({ id: 'a', title: `repeat ${i}` })),
    ]
    expect(normaliseState({ events }).events.map((e) => [e.id, e.title, e.kind])).toEqual([
      ['a', 'first a', 'find'],
      ['7', 'first 7', 'find'],
      ['b', 'b', 'find'],
    ])
  })

  it('fills every default', () => {
    expect(normaliseState({ events: [{ id: 'e1' }] }).events[0]).toEqual({
      id: 'e1',
      kind: 'find',
      title: '',
      fit: null,
      why: null,
      created_at: NOW,
      expires_at: null,
      seen_at: null,
      decision: null,
      decided_at: null,
      snoozed_until: null,
      snooze_count: 0,
      tender: null,
      payload: {},
    })
  })

  it('keeps every field sent, takes the title from the tender, and replaces a payload that is not an object', () => {
    const event = normaliseState({
      events: [{ id: 'e1', kind: 'award', tender: { title: 'Roads' }, payload: [1], fit: '80', extra: { x: 1 } }],
    }).events[0]
    expect(event).toMatchObject({ kind: 'award', title: 'Roads', fit: 80, payload: {}, extra: { x: 1 } })
  })

  it('keeps its own title over the tender title', () => {
    expect(normaliseState({ events: [{ id: 'e1', title: 'Lot 1', tender: { title: 'Roads' } }] }).events[0]!.title).toBe('Lot 1')
  })
})

describe('normaliseState of reminders', () => {
  it('drops entries without id or due_at', () => {
    const reminders = [{ id: 'r1', due_at: '2025-03-11T00:00:00Z' }, { id: 'r2' }, { due_at: '2025-03-11T00:00:00Z' }, 5]
    expect(normaliseState({ reminders }).reminders.map((r) => r.id)).toEqual(['r1'])
  })

  it('keeps only the first of the reminders that share an id', () => {
    const reminders = [
      { id: 'r1', due_at: '2025-03-11T00:00:00Z', title: 'first' },
      { id: 'r1', due_at: '2025-03-12T00:00:00Z', title: 'second' },
      { id: 'r2', due_at: '2025-03-13T00:00:00Z' },
    ]
    expect(normaliseState({ reminders }).reminders.map((r) => [r.id, r.title])).toEqual([
      ['r1', 'first'],
      ['r2', ''],
    ])
  })

  it('fills every default, created_at from due_at', () => {
    expect(normaliseState({ reminders: [{ id: 'r1', due_at: '2025-03-11T00:00:00Z', tender: { title: 'Roads' } }] }).reminders[0]).toEqual({
      id: 'r1',
      due_at: '2025-03-11T00:00:00Z',
      kind: 'deadline',
      title: 'Roads',
      payload: {},
      created_at: '2025-03-11T00:00:00Z',
      acked_at: null,
      tender: { title: 'Roads' },
    })
  })
})

describe('normaliseState of the counts and the time', () => {
  it('reads counts as numbers, 0 when missing or not a number', () => {
    expect(normaliseState({ stats: { pending: '4', taken: 'x', snoozed: 2 } }).stats).toEqual({ pending: 4, taken: 0, passed: 0, snoozed: 2 })
  })

  it('keeps generated_at as sent', () => {
    expect(normaliseState({ generated_at: '2025-01-01T00:00:00Z' }).generated_at).toBe('2025-01-01T00:00:00Z')
  })
})

// What JSON.parse makes of a number too large for a double.
const INFINITE = JSON.parse('1e400') as number

describe('normaliseState of odd values: a value that makes no sense for its field reads as absent', () => {
  const profiles: { name: string; profile: Record<string, unknown>; expected: Record<string, unknown> }[] = [
    { name: 'a level below 1', profile: { xp: 85, level: -3 }, expected: { level: 3, next_level_xp: 180 } },
    { name: 'a level that is not whole', profile: { xp: 85, level: 2.5 }, expected: { level: 3, next_level_xp: 180 } },
    { name: 'a level beyond exact whole numbers', profile: { xp: 85, level: 1e308 }, expected: { level: 3, next_level_xp: 180 } },
    { name: 'a level as text', profile: { xp: 85, level: '4' }, expected: { level: 4, next_level_xp: 320 } },
    { name: 'negative xp', profile: { xp: -50 }, expected: { xp: 0, level: 1, next_level_xp: 20 } },
    { name: 'infinite xp', profile: { xp: INFINITE }, expected: { xp: 0, level: 1 } },
    { name: 'xp beyond exact numbers', profile: { xp: 1e300 }, expected: { xp: 0, level: 1 } },
    { name: 'xp that is no number but converts to one', profile: { xp: true }, expected: { xp: 0, level: 1 } },
    { name: 'a negative next level', profile: { xp: 25, level: 2, next_level_xp: -20 }, expected: { next_level_xp: 80 } },
    { name: 'a user id that is an object', profile: { user_id: { id: 17 } }, expected: { user_id: '' } },
    {
      name: 'markets and codes that are not texts',
      profile: { markets: ['LV', 3, { cc: 'EE' }, '', null, 'EE'], codes: [45000000, '45233000'] },
      expected: { markets: ['LV', 'EE'], codes: ['45233000'] },
    },
  ]

  it.each(profiles)('profile: $name', ({ profile, expected }) => {
    expect(normaliseState({ profile }).profile).toMatchObject(expected)
  })

  it.each([
    { name: 'quiet hours that are not texts', settings: { quiet_hours: { start: { h: 22 }, end: 700 } }, expected: { quiet_hours: { start: '20:00', end: '08:00' } } },
    { name: 'infinite limits', settings: { max_per_day: INFINITE, reminder_days: -INFINITE, min_fit: INFINITE }, expected: { max_per_day: 10, reminder_days: 3, min_fit: 0 } },
  ])('settings: $name', ({ settings, expected }) => {
    expect(normaliseState({ profile: { settings } }).profile.settings).toMatchObject(expected)
  })

  it.each([
    { name: 'a title that is an object', event: { title: { text: 'Lot 1' }, tender: { title: 'Roads' } }, expected: { title: 'Roads' } },
    { name: 'a title that is a number, without a tender', event: { title: 2024 }, expected: { title: '' } },
    { name: 'an infinite fit', event: { fit: INFINITE }, expected: { fit: null } },
    { name: 'a fit that is no number', event: { fit: true }, expected: { fit: null } },
    { name: 'a negative snooze count', event: { snooze_count: -2 }, expected: { snooze_count: 0 } },
  ])('event: $name', ({ event, expected }) => {
    expect(normaliseState({ events: [{ id: 'e1', ...event }] }).events[0]).toMatchObject(expected)
  })

  it('drops events whose id and reminders whose due time are not texts', () => {
    const state = normaliseState({
      events: [{ id: { n: 1 } }, { id: INFINITE }, { id: 'kept' }],
      reminders: [
        { id: 'r1', due_at: { at: '2025-03-11T00:00:00Z' } },
        { id: 'r2', due_at: 1741651200000 },
        { id: { n: 3 }, due_at: '2025-03-11T00:00:00Z' },
        { id: 'r4', due_at: '2025-03-11T00:00:00Z' },
      ],
    })
    expect([state.events.map((e) => e.id), state.reminders.map((r) => r.id)]).toEqual([['kept'], ['r4']])
  })

  it('reads counts as whole numbers that are not negative', () => {
    expect(normaliseState({ stats: { pending: INFINITE, taken: -3, passed: 2.5, snoozed: '4' } }).stats).toEqual({
      pending: 0,
      taken: 0,
      passed: 0,
      snoozed: 4,
    })
  })
})

describe('the level curve', () => {
  it.each([
    [1, 0],
    [2, 20],
    [3, 80],
    [4, 180],
    [5, 320],
    [6, 500],
  ])('level %i begins at %i XP', (level, xp) => {
    expect(levelStartXp(level)).toBe(xp)
    expect(levelForXp(xp)).toBe(level)
    expect(levelForXp(xp - 1)).toBe(Math.max(1, level - 1))
  })

  it('treats negative XP as none', () => {
    expect(levelForXp(-50)).toBe(1)
  })
})
