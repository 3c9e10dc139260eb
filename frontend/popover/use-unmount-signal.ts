// A signal that aborts when the component unmounts, for what the component
// starts that must not outlive it (a native menu it popped up).

import { useCallback, useEffect, useRef } from 'react'

// The getter answers the signal of the current mount: read it when the work
// starts, from an event handler or an effect.
export function useUnmountSignal(): () => AbortSignal {
  const controller = useRef<AbortController | null>(null)
  useEffect(() => {
    const mounted = new AbortController()
    controller.current = mounted
    return () => mounted.abort()
  }, [])
  return useCallback(() => {
    // Before the first effect (never from a handler): a signal of its own.
    controller.current ??= new AbortController()
    return controller.current.signal
  }, [])
}
