// "Search now": asks the maker's server to search at once and says how it went.
// A search while one is under way does nothing.

import { useCallback, useRef } from 'react'
import { isApiError } from '../core/api-error'
import { useRunSearch } from '../core/mutations'
import type { Mood } from '../pet'

export const SEARCHING_MS = 20_000
export const FOUND_FLASH_MS = 1_500

export function searchReply(found: number | undefined): string {
  const n = found ?? 0
  if (n < 1) return 'Nothing new since the last look.'
  return n === 1 ? `${n} new find.` : `${n} new finds.`
}

export function isTooSoon(error: unknown): boolean {
  if (isApiError(error) && error.status === 429) return true
  const text = error instanceof Error ? error.message : String(error)
  return text.includes('429') || text.includes('too_soon')
}

export interface SearchNow {
  searchNow: () => void
  searching: boolean
}

// `user`: the signed-in user the search is run for.
export function useSearchNow(
  flash: (mood: Mood, ms?: number) => void,
  speak: (text: string, ms?: number) => void,
  user: string,
): SearchNow {
  const run = useRunSearch(user)
  // The mutation's own flag changes only at the next render; two calls in one
  // tick must still start one search.
  const pending = useRef(false)
  const { mutateAsync } = run
  const searchNow = useCallback(() => {
    if (pending.current) return
    pending.current = true
    speak('Looking again…', SEARCHING_MS)
    mutateAsync()
      .then(
        (result) => {
          if ((result.find ?? 0) >= 1) flash('happy', FOUND_FLASH_MS)
          speak(searchReply(result.find))
        },
        (error: unknown) => speak(isTooSoon(error) ? 'I just looked. Give it ten minutes.' : "Couldn't search right now."),
      )
      .finally(() => {
        pending.current = false
      })
  }, [mutateAsync, flash, speak])
  return { searchNow, searching: run.isPending }
}
