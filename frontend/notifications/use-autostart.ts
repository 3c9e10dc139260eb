// Launch at login, as a switch over the shell's launch-at-login component.

import { useCallback, useEffect, useMemo, useState } from 'react'
import { disable, enable, isEnabled } from '@platform/autostart'
import { isShell } from '../core/bridge'

export interface AutostartControl {
  enabled: boolean
  set: (wanted: boolean) => void
}

// Null outside the shell, until the system's setting has been read, and when
// reading it failed: the page then offers no switch at all.
export function useAutostart(): AutostartControl | null {
  const [enabled, setEnabled] = useState(false)
  const [available, setAvailable] = useState(false)

  useEffect(() => {
    if (!isShell()) return
    let mounted = true
    isEnabled().then(
      (answer) => {
        if (!mounted) return
        setEnabled(Boolean(answer))
        setAvailable(true)
      },
      () => undefined,
    )
    return () => {
      mounted = false
    }
  }, [])

  // The switch moves at once and moves back if the system refuses.
  const set = useCallback((wanted: boolean) => {
    setEnabled(wanted)
    ;(wanted ? enable() : disable()).catch((err: unknown) => {
      console.warn('autostart', err)
      setEnabled(!wanted)
    })
  }, [])

  return useMemo(() => (available ? { enabled, set } : null), [available, enabled, set])
}
