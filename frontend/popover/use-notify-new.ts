// Hands every new state to the notification rules. The first state after
// mount (the stored copy, when there is one) is recorded silently. The
// popover lives as long as its account's session: once it goes (sign-out, a
// session that ended, another account signed in) nothing still queued of its
// account is shown.

import { useEffect, useRef } from 'react'
import { getPrefs } from '../core/prefs'
import type { TenderState } from '../core/state-types'
import { notifyNew } from '../notifications'

export function useNotifyNew(state: TenderState | undefined, paused: boolean, focus: (groupId: string) => void): void {
  const first = useRef(true)
  const latest = useRef({ paused, focus })
  // Set before the first state is handed over: effects run in order.
  const ended = useRef<AbortSignal | undefined>(undefined)
  useEffect(() => {
    latest.current = { paused, focus }
  })
  useEffect(() => {
    const mounted = new AbortController()
    ended.current = mounted.signal
    return () => mounted.abort()
  }, [])
  useEffect(() => {
    if (!state) return
    const options = { paused: latest.current.paused, first: first.current, ended: ended.current }
    const prefs = getPrefs()
    first.current = false
    // In a task of its own, after the render that showed the state: the
    // rules read the whole state too. Every state is handed over, in order.
    setTimeout(() => {
      // A failure of one notification is logged by the rules themselves.
      void notifyNew(state, prefs, options).then((items) => {
        if (options.ended?.aborted) return
        const found = items.find((item) => item.focusId !== undefined)
        if (found?.focusId !== undefined) latest.current.focus(found.focusId)
      })
    }, 0)
  }, [state])
}
