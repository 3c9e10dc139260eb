// Celebrates a level the profile reached while the popover was mounted; the
// first profile after mount only sets the mark.

import { useEffect, useRef } from 'react'
import type { Profile } from '../core/state-types'
import type { Mood } from '../pet'

export const LEVEL_FLASH_MS = 2_600
export const LEVEL_SPEECH_MS = 5_000

export function useLevelUp(
  profile: Profile | null,
  flash: (mood: Mood, ms?: number) => void,
  speak: (text: string, ms?: number) => void,
): void {
  const lastLevel = useRef<number | null>(null)
  const level = profile?.level
  useEffect(() => {
    if (level === undefined) return
    if (lastLevel.current !== null && level > lastLevel.current) {
      flash('happy', LEVEL_FLASH_MS)
      speak(`Level ${level}. Sharper picks from here.`, LEVEL_SPEECH_MS)
    }
    lastLevel.current = level
  }, [profile, level, flash, speak])
}
