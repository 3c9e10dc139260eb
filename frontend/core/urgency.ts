// When a deadline becomes urgent: inside the last 48 hours, or past.

import type { Reminder } from './state-types'
import { msOf, type Moment } from './time'

export const urgentWindowMs = 172_800_000

export function isUrgent(reminder: Pick<Reminder, 'acked_at' | 'due_at'>, now: Moment = Date.now()): boolean {
  return reminder.acked_at === null && msOf(reminder.due_at) - msOf(now) < urgentWindowMs
}
