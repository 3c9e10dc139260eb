// The find a notification just announced: the Finds tab opens, its card is
// brought into view and stays marked for a while.

import { useEffect, useRef } from 'react'

export const SCROLL_DELAY_MS = 50
export const FOCUS_MS = 15_000

function cardOf(id: string): HTMLElement | undefined {
  for (const element of document.querySelectorAll<HTMLElement>('[data-id]')) {
    if (element.dataset.id === id) return element
  }
  return undefined
}

export function useFocusedFind(focused: string | null, clear: () => void, openFinds: () => void): void {
  // Only a new focused find starts the timers, not new callbacks.
  const latest = useRef({ clear, openFinds })
  useEffect(() => {
    latest.current = { clear, openFinds }
  })
  useEffect(() => {
    if (focused === null) return
    latest.current.openFinds()
    // After the tab has been drawn, so that the card is there to scroll to.
    const scroll = setTimeout(() => cardOf(focused)?.scrollIntoView({ block: 'center', behavior: 'smooth' }), SCROLL_DELAY_MS)
    const unmark = setTimeout(() => latest.current.clear(), FOCUS_MS)
    return () => {
      clearTimeout(scroll)
      clearTimeout(unmark)
    }
  }, [focused])
}
