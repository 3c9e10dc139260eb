// The pet's short-lived words and mood in the popover's head. Each of the two
// has one timer, so the last call decides when its value ends.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import type { Mood } from '../pet'

export const FLASH_MS = 2_000
export const SPEAK_MS = 4_500

export interface Speech {
  transient: Mood | null
  say: string | null
  flash: (mood: Mood, ms?: number) => void
  speak: (text: string, ms?: number) => void
}

// A value that returns to null a while after it was set; a new value replaces
// the pending clear of the previous one.
function useFleeting<T>(): [T | null, (value: T, ms: number) => void] {
  const [value, setValue] = useState<T | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])
  const show = useCallback((next: T, ms: number) => {
    clearTimeout(timer.current)
    setValue(next)
    timer.current = setTimeout(() => setValue(null), ms)
  }, [])
  return [value, show]
}

export function useSpeech(): Speech {
  const [transient, showMood] = useFleeting<Mood>()
  const [say, showText] = useFleeting<string>()
  const flash = useCallback((mood: Mood, ms: number = FLASH_MS) => showMood(mood, ms), [showMood])
  const speak = useCallback((text: string, ms: number = SPEAK_MS) => showText(text, ms), [showText])
  return useMemo(() => ({ transient, say, flash, speak }), [transient, say, flash, speak])
}
