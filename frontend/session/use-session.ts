// Whether someone is signed in: the stored session at start, then every
// change the auth client reports, and sign-in links as they arrive.

import { useEffect, useState } from 'react'
import { isAuthRetryableFetchError } from '@supabase/auth-js'
import { describeError } from '@platform/core'
import { showPopover } from '../core/bridge'
import { appLog } from '../core/log'
import { authClient } from './auth-client'
import { friendlyAuthError } from './friendly-auth-error'
import { listenAuthLinks, type AuthLinkResult } from './listen-auth-links'
import type { AuthSession, SessionState, SessionStatus } from './session-state'
import { withUser } from './session-user'

// Asks for the session each time, so that a refresh the client made in the
// meantime (or first, when the token is about to expire) is what the caller
// gets; and only `user`'s token: a caller that acts for one account gets
// nothing once another account's session has taken its place. Given the
// token the maker's API refused, it renews the session first.
async function accessToken(user: string, refused?: string): Promise<string | null> {
  const client = authClient()
  const found = refused === undefined ? (await client.getSession()).data.session : await client.renewRefused(refused)
  const session = withUser(found)
  if (!session || session.user.id !== user) return null
  return session.access_token
}

export function useSession(): SessionState {
  const [status, setStatus] = useState<SessionStatus>('loading')
  const [session, setSession] = useState<AuthSession | null>(null)
  const [linkError, setLinkError] = useState<string | null>(null)
  const [unanswered, setUnanswered] = useState<string | null>(null)

  useEffect(() => {
    let mounted = true
    const client = authClient()
    // A link's failure belongs to the signed-in or signed-out spell it came
    // in: a link refused while signed in is not shown at the next sign-out.
    // The start's "loading" is part of the first spell.
    let known: SessionStatus = 'loading'
    const settle = (next: SessionStatus): void => {
      if (known !== 'loading' && known !== next) setLinkError(null)
      known = next
      setStatus(next)
    }
    // A session that does not name its user is none: nothing of the page
    // could be shown or kept for it.
    const take = (given: AuthSession | null): void => {
      const next = withUser(given)
      setSession(next)
      settle(next ? 'signed-in' : 'signed-out')
    }

    client.getSession().then(
      ({ data, error }) => {
        if (!mounted) return
        const found = withUser(data.session)
        const outcome = found ? `session for ${found.user.email ?? ''}` : 'none'
        appLog(`getSession: ${outcome}${error ? ` error ${error.message}` : ''}`)
        // The stored session is kept while the service cannot be reached, and
        // the client's look goes on renewing it.
        if (!found && isAuthRetryableFetchError(error)) setUnanswered(friendlyAuthError(error))
        take(found)
      },
      (err: unknown) => {
        appLog(`getSession threw: ${describeError(err)}`)
        if (mounted) settle('signed-out')
      },
    )

    const { data } = client.onAuthStateChange((event, next) => {
      appLog(`auth event ${event}: ${withUser(next) ? 'session' : 'no session'}`)
      // The first event says only what the first answer says; any later one
      // settles whether the stored session is still there.
      if (event !== 'INITIAL_SESSION') setUnanswered(null)
      take(next)
    })

    const onLink = (result: AuthLinkResult): void => {
      if (!mounted) return
      if (result.ok) {
        setLinkError(null)
        // The user clicked the link in the mail client: show them the result.
        void showPopover()
      } else {
        setLinkError(result.error || 'Sign-in link failed')
      }
    }
    let stopLinks: (() => void) | null = null
    listenAuthLinks(onLink).then(
      (stop) => {
        if (mounted) stopLinks = stop
        else stop()
      },
      (err: unknown) => console.warn('deep-link listen', err),
    )

    return () => {
      mounted = false
      data.subscription.unsubscribe()
      stopLinks?.()
    }
  }, [])

  return { status, session, linkError, unanswered, accessToken }
}
