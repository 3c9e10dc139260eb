// The view of the current state, rebuilt by a new state or the minute tick.
// A state the view cannot be made of (a formatter that throws, say) is not
// allowed to take the whole popover down with it: the view is then absent,
// so the pet, the tray and the notifications go on as without a state, and
// the failure is handed to the content, whose own boundary shows it.

import { useMemo } from 'react'
import type { TenderState } from '../core/state-types'
import { deriveView, type TenderView } from '../core/view-model'

export type ViewOutcome = { view: TenderView | null; failed: false } | { view: null; failed: true; error: unknown }

// `attempt` counts the user's "Try again": each one makes the view afresh.
export function useView(state: TenderState | undefined, minutes: number, attempt: number): ViewOutcome {
  return useMemo<ViewOutcome>(() => {
    if (!state) return { view: null, failed: false }
    try {
      return { view: deriveView(state, Date.now()), failed: false }
    } catch (error) {
      return { view: null, failed: true, error }
    }
    // The minute tick and a new attempt only ask for a rebuild.
  }, [state, minutes, attempt])
}

// Thrown while rendering, where the content's boundary catches it.
export function Rethrow({ error }: { error: unknown }): never {
  throw error
}
