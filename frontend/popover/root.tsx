// The top component: the session decides between the gate and the signed-in
// popover. The root also runs what lives as long as the page (the menu-bar
// animator, the update check, launch at login) and owns the sign-out.

import { QueryClientProvider } from '@tanstack/react-query'
import { useCallback, useEffect, useRef, useState, type ReactElement } from 'react'
import { getVersion } from '@platform/app'
import { describeError } from '@platform/core'
import { apiClient, setAccessTokenGetter } from '../core/api'
import { isShell, updateTrayMenu } from '../core/bridge'
import { appLog } from '../core/log'
import { clearStoredState } from '../core/stored-state'
import { startUpdater, useAutostart } from '../notifications'
import { trayAnimator } from '../pet'
import { endSession, Gate, useSession } from '../session'
import { ErrorBoundary } from './error-boundary'
import { MainPopover } from './main-popover'
import { TrayMenuWhileBroken } from './tray-menu-while-broken'
import { useAccountCache } from './use-account-cache'
import './popover.css'

function useVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null)
  useEffect(() => {
    if (!isShell()) return
    let mounted = true
    getVersion().then(
      (text) => {
        if (mounted) setVersion(text)
      },
      // No version row in Settings then.
      () => undefined,
    )
    return () => {
      mounted = false
    }
  }, [])
  return version
}

// The tray's session items are disabled while nobody is signed in.
function disableTrayItems(): void {
  if (isShell()) void updateTrayMenu(false, false)
}

export function Root(): ReactElement {
  const { status, session, linkError, unanswered, accessToken } = useSession()
  const autostart = useAutostart()
  const version = useVersion()
  // Set from the moment sign-out begins until the session is gone.
  const [leaving, setLeaving] = useState(false)
  const leavingNow = useRef(false)
  const signedIn = status === 'signed-in'
  const user = signedIn ? (session?.user.id ?? null) : null
  // A fresh cache for every signed-in user: a request of the old session
  // still in flight can only ever write into the cache that was dropped.
  const client = useAccountCache(user)

  // Before any child's effect asks for a token. Once sign-out has begun no
  // request leaves with the old session's token, and a request made for one
  // user never leaves with another user's.
  setAccessTokenGetter((user, refused) => (leavingNow.current ? Promise.resolve(null) : accessToken(user, refused)))

  useEffect(() => {
    void trayAnimator.start()
    return () => trayAnimator.stop()
  }, [])

  useEffect(() => {
    startUpdater()
  }, [])

  // A session can also end without a sign-out (a refresh the service refused):
  // the old account's cache goes with it all the same (useAccountCache).
  const wasSignedIn = useRef(false)
  useEffect(() => {
    if (signedIn) {
      wasSignedIn.current = true
      return
    }
    leavingNow.current = false
    setLeaving(false)
    if (!wasSignedIn.current) return
    wasSignedIn.current = false
    disableTrayItems()
  }, [signedIn])

  const signOut = useCallback(() => {
    if (leavingNow.current) return
    leavingNow.current = true
    // The main popover unmounts in this very update, so nothing of it can
    // fetch or store the old account's state again.
    setLeaving(true)
    clearStoredState()
    client.clear()
    apiClient.forget()
    disableTrayItems()
    void endSession().catch((err: unknown) => {
      // The session is still there: show it again.
      appLog(`sign-out failed: ${describeError(err)}`)
      leavingNow.current = false
      setLeaving(false)
    })
  }, [client])

  // What the root shows is guarded on its own: whatever it does, the root
  // (the menu-bar pet, the session, the sign-out) goes on. A new user or the
  // gate gets a boundary of its own, so a sign-out always reaches the gate.
  const shown = signedIn && session && !leaving ? session : null
  return (
    <ErrorBoundary
      key={shown ? `user:${shown.user.id}` : 'gate'}
      onError={shown ? clearStoredState : undefined}
      whileBroken={shown ? <TrayMenuWhileBroken onSignOut={signOut} /> : undefined}
    >
      {shown ? (
        // Made afresh for each user: its first state is silent and its local
        // state starts anew, as at any sign-in.
        <QueryClientProvider client={client}>
          <MainPopover key={shown.user.id} session={shown} onSignOut={signOut} autostart={autostart} version={version} />
        </QueryClientProvider>
      ) : (
        <Gate status={status === 'signed-in' ? 'loading' : status} linkError={linkError} unanswered={unanswered} />
      )}
    </ErrorBoundary>
  )
}
