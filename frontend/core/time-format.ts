// Short texts for the time left until a moment and the time since one.

import { DAY_MS, HOUR_MS, MINUTE_MS, msOf, type Moment } from './time'
import { urgentWindowMs } from './urgency'

export interface Countdown {
  big: string
  small: string
}

export function countdown(at: Moment, now: Moment = Date.now()): Countdown {
  const left = msOf(at) - msOf(now)
  // A moment that cannot be read is shown as due rather than as "NaNd".
  if (!(left > 0)) return { big: 'now', small: 'overdue' }
  if (left < urgentWindowMs) {
    const hours = Math.floor(left / HOUR_MS)
    const big = hours >= 1 ? `${hours}h` : `${Math.max(1, Math.floor(left / MINUTE_MS))}m`
    return { big, small: 'left' }
  }
  const days = Math.floor(left / DAY_MS)
  const hours = Math.floor((left - days * DAY_MS) / HOUR_MS)
  return { big: `${days}d`, small: hours > 0 ? `${hours}h left` : 'left' }
}

export function timeAgo(at: Moment, now: Moment = Date.now()): string {
  const past = msOf(now) - msOf(at)
  if (!(past >= MINUTE_MS)) return 'just now'
  if (past < HOUR_MS) return `${Math.floor(past / MINUTE_MS)}m ago`
  if (past < DAY_MS) return `${Math.floor(past / HOUR_MS)}h ago`
  return `${Math.floor(past / DAY_MS)}d ago`
}
