// Hands every new state to the notification rules. The first state after
// mount (the stored copy, when there is one) is recorded silently. The
// popover lives as long as its account's session: once it goes (sign-out, a
// session that ended, another account signed in) nothing still queued of its
// account is shown.

import { useEffect, useRef } from 'react'
import { describeError } from '@platform/core'
import { appLog } from '../core/log'
import { getPrefs } from '../core/prefs'
import type { TenderState } from '../core/state-types'
import { notifyNew } from '../notifications'
import { useUnmountSignal } from './use-unmount-signal'

export function useNotifyNew(
  account: string,
  state: TenderState | undefined,
  paused: boolean,
  focus: (groupId: string) => void,
): void {
  const first = useRef(true)
  const latest = useRef({ paused, focus })
  // Its effect comes before the first state is handed over: effects run in
  // order.
  const ended = useUnmountSignal()
  useEffect(() => {
    latest.current = { paused, focus }
  })
  useEffect(() => {
    if (!state) return
    const options = { account, paused: latest.current.paused, first: first.current, ended: ended() }
    const prefs = getPrefs()
    first.current = false
    // In a task of its own, after the render that showed the state: the
    // rules read the whole state too. Every state is handed over, in order.
    setTimeout(() => {
      // A failure of one notification is logged by the rules themselves; a
      // state the rules cannot read at all (its view cannot be made) is
      // logged here, once per state, and the next state is tried afresh.
      notifyNew(state, prefs, options).then(
        (items) => {
          if (options.ended?.aborted) return
          const found = items.find((item) => item.focusId !== undefined)
          if (found?.focusId !== undefined) latest.current.focus(found.focusId)
        },
        (err: unknown) => appLog(`notifications failed: ${describeError(err)}`),
      )
    }, 0)
  }, [state])
}
