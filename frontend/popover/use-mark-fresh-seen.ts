// Marks the fresh finds seen once the Finds tab has shown them for a moment.
// A request is made at most once per event id for the life of the popover.

import { useEffect, useRef } from 'react'
import type { TenderView } from '../core/view-model'

export const SEEN_DELAY_MS = 800

export function useMarkFreshSeen(view: TenderView | null, findsOpen: boolean, markSeen: (ids: string[]) => void): void {
  const sent = useRef(new Set<string>())
  const send = useRef(markSeen)
  useEffect(() => {
    send.current = markSeen
  }, [markSeen])
  useEffect(() => {
    if (!view || !findsOpen) return
    const ids = view.finds.filter((group) => group.fresh).flatMap((group) => group.ids)
    const unsent = ids.filter((id) => !sent.current.has(id))
    if (unsent.length === 0) return
    // Cancelled by leaving the tab or a new view: its ids are gathered again.
    const timer = setTimeout(() => {
      send.current(unsent)
      for (const id of unsent) sent.current.add(id)
    }, SEEN_DELAY_MS)
    return () => clearTimeout(timer)
  }, [view, findsOpen])
}
