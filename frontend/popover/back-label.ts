// When a snoozed find comes back: "back at 21:30" today, "back Thu 18 Dec 09:00"
// on another day. British conventions: 24-hour clock, day before month.

import { msOf, type Moment } from '../core/time'

const LOCALE = 'en-GB'
const timeOfDay = new Intl.DateTimeFormat(LOCALE, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })
const shortDate = new Intl.DateTimeFormat(LOCALE, { weekday: 'short', day: 'numeric', month: 'short' })

function sameCalendarDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
}

export function backLabel(until: string, now: Moment = Date.now()): string {
  const at = new Date(msOf(until))
  // The snooze store keeps only readable times; a formatter given an invalid
  // date would throw in the middle of rendering.
  if (Number.isNaN(at.getTime())) return ''
  const time = timeOfDay.format(at)
  if (sameCalendarDay(at, new Date(msOf(now)))) return `back at ${time}`
  // Some engines put a comma after the weekday; the label reads without one.
  return `back ${shortDate.format(at).replace(',', '')} ${time}`
}
