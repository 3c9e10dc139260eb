// Opens the Reminders tab when the first view after mount has an urgent
// deadline; later views never move the tab again.

import { useEffect, useRef } from 'react'
import type { TenderView } from '../core/view-model'

export function useUrgentFirst(view: TenderView | null, openReminders: () => void): void {
  const checked = useRef(false)
  useEffect(() => {
    if (checked.current || !view) return
    checked.current = true
    if (view.urgent) openReminders()
  }, [view, openReminders])
}
