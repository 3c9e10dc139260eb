// The one client of the hosted auth service, made on first use. Tokens come
// back directly (implicit flow); the page's own URL never carries a session.

import { GoTrueClient, isAuthApiError, type Session } from '@supabase/auth-js'
import { describeError } from '@platform/core'
import { appLog } from '../core/log'
import { authPublicKey, authServiceUrl } from '../core/settings'
import { authFetch } from './auth-fetch'
import { AUTH_STORAGE_KEY } from './storage-key'
import { tokenStorage } from './token-storage'

// How often the session is looked at, as the library's own loop does.
const LOOK_MS = 30_000

// The library's client, with the renewals the page asks of it beyond reading
// the session.
export class PageAuthClient extends GoTrueClient {
  // The renewal that every request the maker's API refused meanwhile waits
  // for, so that a burst of refusals costs one refresh.
  private renewing: Promise<Session | null> | null = null
  // The failed refresh last written to the log.
  private reported: unknown = null

  // One look at the session: it is renewed when it expires within the
  // library's margin. The library hands its last failed refresh back, without
  // asking the service, to every caller within a minute of it; a look tries
  // again all the same, so a renewal that ran out is retried 30 s later, not
  // a minute or more after the token has expired. This clears the library's
  // protected `lastRefreshFailure` (auth-js 2.109), which has no public way
  // to ask again; it can go once the library offers one.
  async look(): Promise<void> {
    this.reportFailedRefresh()
    this.lastRefreshFailure = null
    try {
      await this.getSession()
    } catch (err) {
      appLog(`session look threw: ${describeError(err)}`)
    }
    this.reportFailedRefresh()
  }

  // The session after the maker's API refused `refused`, its access token:
  // renewed once, or null when there is none to renew or the service could
  // not be asked. A renewal the service refuses means the session has ended
  // there: it ends here too, as a session whose refresh was refused does.
  renewRefused(refused: string): Promise<Session | null> {
    this.renewing ??= this.renew(refused)
      .catch((err: unknown) => {
        appLog(`session renewal threw: ${describeError(err)}`)
        return null
      })
      .finally(() => {
        this.renewing = null
      })
    return this.renewing
  }

  private async renew(refused: string): Promise<Session | null> {
    const held = (await this.getSession()).data.session
    // Renewed since that request left, or gone.
    if (!held || held.access_token !== refused) return held
    const { data, error } = await this.refreshSession({ refresh_token: held.refresh_token })
    this.reportFailedRefresh()
    if (!error) return data.session
    if (!isAuthApiError(error)) return null
    // A renewal of someone else may have replaced the refused token meanwhile.
    const now = (await this.getSession()).data.session
    if (now && now.access_token !== refused) return now
    if (now) await this.endRefused()
    return null
  }

  // The library keeps a session whose refresh was refused while its access
  // token has time left by this machine's clock; the maker's API has said
  // otherwise. The stored copy goes first, as at a sign-out, so that the
  // client has nothing to send and only reports the session's end.
  private async endRefused(): Promise<void> {
    try {
      await tokenStorage.forget(AUTH_STORAGE_KEY)
    } catch (err) {
      appLog(`ended session: the stored session could not be removed: ${describeError(err)}`)
    }
    await this.signOut({ scope: 'local' })
  }

  // A failed refresh is written to the log once, whoever asked for it.
  private reportFailedRefresh(): void {
    const error = this.lastRefreshFailure?.result.error
    if (!error || error === this.reported) return
    this.reported = error
    appLog(`session refresh failed: ${error.message}`)
  }
}

let client: PageAuthClient | null = null

function makeClient(): PageAuthClient {
  const made = new PageAuthClient({
    url: `${authServiceUrl}/auth/v1`,
    headers: { apikey: authPublicKey, Authorization: `Bearer ${authPublicKey}` },
    storage: tokenStorage,
    storageKey: AUTH_STORAGE_KEY,
    persistSession: true,
    autoRefreshToken: true,
    detectSessionInUrl: false,
    flowType: 'implicit',
    fetch: authFetch,
  })
  // The page renews the session itself, once per look. auth-js runs its own
  // loop only while the page is visible, and the popover is hidden almost
  // always. Its look also renews twice when tokens last less than its 120 s
  // margin: reading the session renews it within 90 s of expiry, and the look
  // then finds the new token inside its margin and renews that one too (two
  // requests, two saves). So its loop and visibility rule are stopped, once
  // its start has set them up, and each look only reads the session, which
  // renews it when it expires within 90 s: the margin of every token the page
  // asks for.
  void made.initialize().then(async () => {
    await made.stopAutoRefresh()
    setInterval(() => void made.look(), LOOK_MS)
  })
  return made
}

export function authClient(): PageAuthClient {
  client ??= makeClient()
  return client
}
