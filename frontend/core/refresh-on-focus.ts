// Fetches the state again whenever the user comes back to the page: the
// document becomes visible, or (in the shell, whose popover window is only
// hidden and shown) the window gains the focus.

import { useQueryClient } from '@tanstack/react-query'
import { useEffect } from 'react'
import { onFocusChanged } from '@platform/window'
import { isShell } from './bridge'
import { stateQueryKey } from './query-client'

export function useRefreshOnFocus(enabled: boolean): void {
  const client = useQueryClient()
  useEffect(() => {
    if (!enabled) return
    const refresh = (): void => {
      void client.invalidateQueries({ queryKey: stateQueryKey })
    }
    const onVisibilityChange = (): void => {
      if (document.visibilityState === 'visible') refresh()
    }
    document.addEventListener('visibilitychange', onVisibilityChange)

    let ended = false
    let stopFocus: (() => void) | undefined
    if (isShell()) {
      onFocusChanged((focused) => {
        if (focused) refresh()
      }).then(
        (stop) => {
          // The effect may have ended while the listener was being set up.
          if (ended) stop()
          else stopFocus = stop
        },
        (err: unknown) => console.warn('focus', err),
      )
    }
    return () => {
      ended = true
      document.removeEventListener('visibilitychange', onVisibilityChange)
      stopFocus?.()
    }
  }, [enabled, client])
}
