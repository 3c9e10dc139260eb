// Moments as the view model takes them: ISO text, a date or milliseconds since
// the Unix epoch.

export type Moment = Date | number | string

export const MINUTE_MS = 60_000
export const HOUR_MS = 3_600_000
export const DAY_MS = 86_400_000

// NaN for text that names no moment.
export function msOf(moment: Moment): number {
  if (moment instanceof Date) return moment.getTime()
  if (typeof moment === 'number') return moment
  return Date.parse(moment)
}
