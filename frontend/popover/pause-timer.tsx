// Ends the pause an hour after it began. Only the flag's own change starts or
// cancels the hour, so nothing else the popover does can stretch it.

import { useEffect, useRef } from 'react'

export const PAUSE_MS = 3_600_000

export interface PauseTimerProps {
  paused: boolean
  onDone: () => void
}

export function PauseTimer({ paused, onDone }: PauseTimerProps): null {
  const done = useRef(onDone)
  useEffect(() => {
    done.current = onDone
  }, [onDone])
  useEffect(() => {
    if (!paused) return
    const timer = setTimeout(() => done.current(), PAUSE_MS)
    return () => clearTimeout(timer)
  }, [paused])
  return null
}
