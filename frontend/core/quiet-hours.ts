// Whether a local time lies inside the profile's quiet hours. The window is
// [start, end) and crosses midnight when it ends before it starts.

import type { QuietHours } from './state-types'

const DEFAULT_START_MINUTES = 20 * 60
const DEFAULT_END_MINUTES = 8 * 60
const CLOCK_TIME = /^(\d{1,2}):(\d{2})$/

// Not range-checked: "25:00" is read as 1,500 minutes, as the server sent it.
function minutesOf(text: unknown, fallback: number): number {
  const match = typeof text === 'string' ? CLOCK_TIME.exec(text) : null
  if (!match) return fallback
  return Number(match[1]) * 60 + Number(match[2])
}

export function inQuietHours(quietHours: Partial<QuietHours> | null | undefined, at: Date | number = new Date()): boolean {
  const start = minutesOf(quietHours?.start, DEFAULT_START_MINUTES)
  const end = minutesOf(quietHours?.end, DEFAULT_END_MINUTES)
  const local = at instanceof Date ? at : new Date(at)
  const time = local.getHours() * 60 + local.getMinutes()
  if (start <= end) return start <= time && time < end
  return time >= start || time < end
}
