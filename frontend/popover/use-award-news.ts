// Reacts to unseen awards and competitor sightings one at a time: the pet
// flashes and the item is marked seen, which takes it out of the view and
// brings the next one up. All awards go before any competitor.

import { useEffect, useRef } from 'react'
import type { TenderView } from '../core/view-model'
import type { Mood } from '../pet'

export const NEWS_FLASH_MS = 7_000

export function useAwardNews(
  view: TenderView | null,
  flash: (mood: Mood, ms?: number) => void,
  markSeen: (ids: string[]) => void,
): void {
  const latest = useRef({ view, flash, markSeen })
  useEffect(() => {
    latest.current = { view, flash, markSeen }
  })
  const awards = view?.awards.length ?? 0
  const competitors = view?.competitors.length ?? 0
  useEffect(() => {
    const { view: current, flash: show, markSeen: mark } = latest.current
    const award = current?.awards[0]
    if (award) {
      if (award.won) show('happy', NEWS_FLASH_MS)
      mark([award.id])
      return
    }
    const competitor = current?.competitors[0]
    if (competitor) {
      show('fetch', NEWS_FLASH_MS)
      mark([competitor.id])
    }
  }, [awards, competitors])
}
