// The two fixed lists the user picks from when passing or snoozing a find, and
// the snooze hours a choice stands for.

import { HOUR_MS, msOf, type Moment } from './time'

export const passReasons = ['Wrong category', 'Too big', 'Wrong region', 'Bad buyer', 'Other'] as const
export type PassReason = (typeof passReasons)[number]

export const snoozeOptions = ['In 1 hour', 'Tomorrow 9:00', '3 days before deadline'] as const
export type SnoozeOption = (typeof snoozeOptions)[number]

// The server takes whole hours from 1 to 14 days.
const MAX_SNOOZE_HOURS = 336
const BEFORE_DEADLINE_MS = 72 * HOUR_MS

function clampHours(ms: number): number {
  return Math.min(MAX_SNOOZE_HOURS, Math.max(1, Math.ceil(ms / HOUR_MS)))
}

// Null when the option cannot be used: no deadline, or one too close to
// snooze until three days before it.
export function snoozeHours(option: SnoozeOption, deadline: string | null, now: Moment = Date.now()): number | null {
  const nowMs = msOf(now)
  if (option === 'In 1 hour') return 1
  if (option === 'Tomorrow 9:00') {
    const tomorrowNine = new Date(nowMs)
    tomorrowNine.setDate(tomorrowNine.getDate() + 1)
    tomorrowNine.setHours(9, 0, 0, 0)
    return clampHours(tomorrowNine.getTime() - nowMs)
  }
  if (!deadline) return null
  const untilTarget = msOf(deadline) - BEFORE_DEADLINE_MS - nowMs
  return untilTarget >= HOUR_MS ? clampHours(untilTarget) : null
}
