// A find card's way out: once a decision is made the card plays its leave
// animation, and only then is the decision handed over, once (or as soon as
// the card goes away, if that comes first). A second decision while the card
// is leaving is ignored.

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
  // The decision whose animation is still playing.
  const pending = useRef<HandOver | null>(null)
  const onReturnRef = useRef(onReturn)
  useEffect(() => {
    onReturnRef.current = onReturn
  })

  // Leaving is final: a card that goes away before its animation ends (the
  // user switched tabs, the list was redrawn) hands its decision over at once,
  // so that the decision is neither lost nor left for a card of the same group
  // shown again before the animation would have ended.
  useEffect(
    () => () => {
      clearTimeout(timer.current)
      const handOver = pending.current
      pending.current = null
      handOver?.()
    },
    [],
  )

  const leave = useCallback((direction: LeaveDirection, handOver: HandOver): boolean => {
    if (leavingNow.current !== null) return false
    leavingNow.current = direction
    setLeaving(direction)
    pending.current = handOver
    timer.current = setTimeout(() => {
      timer.current = undefined
      pending.current = null
      if (handOver() !== false) return
      leavingNow.current = null
      setLeaving(null)
      onReturnRef.current()
    }, LEAVE_MS)
    return true
  }, [])

  return { leaving, leave }
}
