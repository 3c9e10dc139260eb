// A find card's way out: once a decision is made the card plays its leave
// animation, and only then is the decision handed over, once. A second
// decision while the card is leaving is ignored.

import { useCallback, useEffect, useRef, useState } from 'react'

export type LeaveDirection = 'right' | 'left' | 'down'

// Matches the leave transition of the card's style sheet.
export const LEAVE_MS = 260

// Hands the decision over; false when it was refused and the group stays in
// the list, so the card must come back.
export type HandOver = () => boolean | void

export interface Leave {
  leaving: LeaveDirection | null
  // False when the card was already leaving and nothing happened.
  leave: (direction: LeaveDirection, handOver: HandOver) => boolean
}

// `onReturn` runs when a refused decision brings the card back.
export function useLeave(onReturn: () => void): Leave {
  const [leaving, setLeaving] = useState<LeaveDirection | null>(null)
  // Read synchronously, so two decisions within one render still count once.
  const leavingNow = useRef<LeaveDirection | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const onReturnRef = useRef(onReturn)
  useEffect(() => {
    onReturnRef.current = onReturn
  })

  // A card that leaves the page before its animation ends takes its decision
  // with it: the group is gone already, or the whole popover is.
  useEffect(() => () => clearTimeout(timer.current), [])

  const leave = useCallback((direction: LeaveDirection, handOver: HandOver): boolean => {
    if (leavingNow.current !== null) return false
    leavingNow.current = direction
    setLeaving(direction)
    timer.current = setTimeout(() => {
      timer.current = undefined
      if (handOver() !== false) return
      leavingNow.current = null
      setLeaving(null)
      onReturnRef.current()
    }, LEAVE_MS)
    return true
  }, [])

  return { leaving, leave }
}
