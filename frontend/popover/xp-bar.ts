// How far the profile has come through its level, for the bar under the
// pet's words.

import { levelStartXp } from '../core/level'
import type { Profile } from '../core/state-types'

export interface XpBar {
  // Per cent, 0 to 100.
  fill: number
  remaining: number
}

export function xpBar(profile: Profile | null): XpBar {
  if (!profile) return { fill: 0, remaining: 0 }
  const start = levelStartXp(profile.level)
  const span = Math.max(1, profile.next_level_xp - start)
  return {
    fill: Math.min(100, Math.max(0, ((profile.xp - start) / span) * 100)),
    remaining: Math.max(0, profile.next_level_xp - profile.xp),
  }
}
