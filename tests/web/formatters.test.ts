import { describe, expect, it } from 'vitest'
import { passReasons, snoozeHours, snoozeOptions } from '../../frontend/core/choices'
import { countryName, flagEmoji } from '../../frontend/core/countries'
import { formatMoney } from '../../frontend/core/money'
import { inQuietHours } from '../../frontend/core/quiet-hours'
import { countdown, timeAgo } from '../../frontend/core/time-format'
import { isUrgent, urgentWindowMs } from '../../frontend/core/urgency'

const NOW = Date.UTC(2025, 2, 10, 12, 0, 0)
const SECOND = 1000
const MINUTE = 60 * SECOND
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

describe('countdown', () => {
  it.each([
    { left: 30 * SECOND, big: '1m', small: 'left' },
    { left: 59 * MINUTE, big: '59m', small: 'left' },
    { left: HOUR, big: '1h', small: 'left' },
    { left: 47 * HOUR + 59 * MINUTE, big: '47h', small: 'left' },
    { left: 48 * HOUR, big: '2d', small: 'left' },
    { left: 50 * HOUR + 30 * MINUTE, big: '2d', small: '2h left' },
    { left: 0, big: 'now', small: 'overdue' },
    { left: -SECOND, big: 'now', small: 'overdue' },
  ])('$left ms ahead gives $big $small', ({ left, big, small }) => {
    expect(countdown(new Date(NOW + left).toISOString(), NOW)).toEqual({ big, small })
    expect(countdown(NOW + left, new Date(NOW))).toEqual({ big, small })
  })
})

describe('timeAgo', () => {
  it.each([
    { past: 59 * SECOND, text: 'just now' },
    { past: -HOUR, text: 'just now' },
    { past: MINUTE, text: '1m ago' },
    { past: 59 * MINUTE + 59 * SECOND, text: '59m ago' },
    { past: 61 * MINUTE, text: '1h ago' },
    { past: 25 * HOUR, text: '1d ago' },
    { past: 10 * DAY, text: '10d ago' },
  ])('$past ms ago gives "$text"', ({ past, text }) => {
    expect(timeAgo(new Date(NOW - past).toISOString(), NOW)).toBe(text)
  })
})

describe('formatMoney', () => {
  it.each([
    { amount: 0, currency: 'EUR', text: '' },
    { amount: null, currency: 'EUR', text: '' },
    { amount: 1_250_000, currency: null, text: '€1,250,000' },
    { amount: 1_250_000, currency: '', text: '€1,250,000' },
    { amount: 99.6, currency: 'EUR', text: '€100' },
    { amount: 1_250_000, currency: 'PLN', text: 'PLN\u00a01,250,000' },
    { amount: 5_000, currency: 'USD', text: '$5,000' },
    { amount: 1_250_000.5, currency: 'EURO', text: '1,250,000.5 EURO' },
    // Each currency's formatter, or its refusal, is kept for the next amount.
    { amount: 7, currency: 'EURO', text: '7 EURO' },
    { amount: 1_250_000, currency: 'PLN', text: 'PLN\u00a01,250,000' },
  ])('$amount $currency gives "$text"', ({ amount, currency, text }) => {
    expect(formatMoney(amount, currency)).toBe(text)
  })
})

describe('countries', () => {
  it.each([
    ['gb', 'United Kingdom'],
    ['AE', 'UAE'],
    ['cz', 'Czechia'],
    ['JP', 'Japan'],
    ['qq', 'qq'],
    ['not a code', 'not a code'],
    ['', ''],
    [null, ''],
  ])('countryName(%j) is %j', (code, name) => {
    expect(countryName(code)).toBe(name)
  })

  it.each([
    ['lv', '\u{1F1F1}\u{1F1FB}'],
    ['EE', '\u{1F1EA}\u{1F1EA}'],
    ['LVA', ''],
    ['L', ''],
    ['', ''],
    [null, ''],
    ['1A', ''],
  ])('flagEmoji(%j) is %j', (code, flag) => {
    expect(flagEmoji(code)).toBe(flag)
  })
})

describe('isUrgent', () => {
  it.each([
    { due: 47 * HOUR, acked: null, urgent: true },
    { due: 48 * HOUR, acked: null, urgent: false },
    { due: -HOUR, acked: null, urgent: true },
    { due: HOUR, acked: '2025-03-10T11:00:00Z', urgent: false },
  ])('due in $due ms, acknowledged $acked: $urgent', ({ due, acked, urgent }) => {
    expect(isUrgent({ due_at: new Date(NOW + due).toISOString(), acked_at: acked }, NOW)).toBe(urgent)
  })

  it('uses a 48-hour window', () => {
    expect(urgentWindowMs).toBe(48 * HOUR)
  })
})

describe('inQuietHours', () => {
  // Local clock times: the window is read in the user's own time zone.
  const at = (hours: number, minutes: number): Date => new Date(2025, 0, 15, hours, minutes)

  it.each([
    { window: { start: '22:00', end: '07:00' }, time: [23, 30], quiet: true },
    { window: { start: '22:00', end: '07:00' }, time: [6, 59], quiet: true },
    { window: { start: '22:00', end: '07:00' }, time: [7, 0], quiet: false },
    { window: { start: '22:00', end: '07:00' }, time: [21, 59], quiet: false },
    { window: { start: '22:00', end: '07:00' }, time: [22, 0], quiet: true },
    { window: { start: '9:00', end: '17:30' }, time: [12, 0], quiet: true },
    { window: { start: '9:00', end: '17:30' }, time: [17, 30], quiet: false },
    { window: { start: '09:00', end: '09:00' }, time: [9, 0], quiet: false },
    { window: { start: '09:00', end: '09:00' }, time: [3, 0], quiet: false },
    { window: null, time: [20, 0], quiet: true },
    { window: null, time: [8, 0], quiet: false },
    { window: { start: 'late', end: 'early' }, time: [21, 0], quiet: true },
    { window: { start: '23:00' }, time: [7, 59], quiet: true },
  ])('$window at $time: quiet $quiet', ({ window, time, quiet }) => {
    expect(inQuietHours(window, at(time[0]!, time[1]!))).toBe(quiet)
  })
})

describe('snoozeHours', () => {
  const local = (day: number, hours: number, minutes: number, seconds = 0): Date => new Date(2025, 0, day, hours, minutes, seconds)

  it.each([
    { option: 'In 1 hour', deadline: null, now: local(15, 10, 0), hours: 1 },
    { option: 'Tomorrow 9:00', deadline: null, now: local(15, 23, 30), hours: 10 },
    { option: 'Tomorrow 9:00', deadline: null, now: local(15, 8, 59, 30), hours: 25 },
    { option: 'Tomorrow 9:00', deadline: null, now: local(31, 9, 0), hours: 24 },
    { option: '3 days before deadline', deadline: null, now: local(15, 12, 0), hours: null },
    { option: '3 days before deadline', deadline: 72 * HOUR + 30 * MINUTE, now: local(15, 12, 0), hours: null },
    { option: '3 days before deadline', deadline: 73 * HOUR, now: local(15, 12, 0), hours: 1 },
    { option: '3 days before deadline', deadline: 10 * DAY, now: local(15, 12, 0), hours: 168 },
    { option: '3 days before deadline', deadline: 10 * DAY + 20 * MINUTE, now: local(15, 12, 0), hours: 169 },
    { option: '3 days before deadline', deadline: 30 * DAY, now: local(15, 12, 0), hours: 336 },
  ] as const)('$option with a deadline $deadline ms away at $now gives $hours', ({ option, deadline, now, hours }) => {
    const deadlineText = deadline === null ? null : new Date(now.getTime() + deadline).toISOString()
    expect(snoozeHours(option, deadlineText, now)).toBe(hours)
  })
})

describe('the fixed lists', () => {
  it('hold the pass reasons and snooze options in menu order', () => {
    expect(passReasons).toEqual(['Wrong category', 'Too big', 'Wrong region', 'Bad buyer', 'Other'])
    expect(snoozeOptions).toEqual(['In 1 hour', 'Tomorrow 9:00', '3 days before deadline'])
  })
})
