// A counter that rises once a minute, so that whatever is derived from the
// clock (countdowns, ages, urgency) is derived again.

import { useEffect, useState } from 'react'
import { MINUTE_MS } from '../core/time'

export function useMinuteTick(): number {
  const [minutes, setMinutes] = useState(0)
  useEffect(() => {
    const timer = setInterval(() => setMinutes((n) => n + 1), MINUTE_MS)
    return () => clearInterval(timer)
  }, [])
  return minutes
}
