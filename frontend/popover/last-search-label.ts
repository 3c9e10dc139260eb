// How long ago the maker's server last searched, in the empty Finds panel.

import { HOUR_MS, MINUTE_MS } from '../core/time'

// Below a minute and a half "a minute ago" reads better than "1 min ago";
// a time in the future (a clock ahead of ours) counts as just now.
const JUST_NOW_MS = 90_000

export function lastSearchLabel(iso: string, now: number = Date.now()): string {
  const ago = now - Date.parse(iso)
  if (!(ago >= JUST_NOW_MS)) return 'a minute ago'
  if (ago < HOUR_MS) return `${Math.round(ago / MINUTE_MS)} min ago`
  return `${Math.round(ago / HOUR_MS)} h ago`
}
