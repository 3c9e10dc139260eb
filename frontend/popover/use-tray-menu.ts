// The tray menu's session items: the shell enables them and names the pause
// item after the flag; their choices come back as "tray:menu" events.

import { useEffect, useRef } from 'react'
import { listen, type UnlistenFn } from '@platform/event'
import { isShell, updateTrayMenu } from '../core/bridge'

export interface TrayMenuActions {
  togglePause: () => void
  searchNow: () => void
  onSignOut?: () => void
}

export function useTrayMenu(paused: boolean, actions: TrayMenuActions): void {
  const { onSignOut } = actions
  const latest = useRef(actions)
  useEffect(() => {
    latest.current = actions
  })

  useEffect(() => {
    if (isShell()) void updateTrayMenu(onSignOut !== undefined, paused)
  }, [paused, onSignOut])

  useEffect(() => {
    if (!isShell()) return
    let ended = false
    let stop: UnlistenFn | undefined
    // A failed registration is left to the page's error hooks.
    void listen<string>('tray:menu', ({ payload }) => {
      const current = latest.current
      if (payload === 'pause') current.togglePause()
      else if (payload === 'search') current.searchNow()
      else if (payload === 'sign_out') current.onSignOut?.()
    }).then((unlisten) => {
      // The effect may have ended while the listener was being registered.
      if (ended) unlisten()
      else stop = unlisten
    })
    return () => {
      ended = true
      stop?.()
    }
  }, [onSignOut])
}
