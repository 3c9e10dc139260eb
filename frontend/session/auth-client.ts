// The one client of the hosted auth service, made on first use. Tokens come
// back directly (implicit flow); the page's own URL never carries a session.

import { GoTrueClient } from '@supabase/auth-js'
import { authPublicKey, authServiceUrl } from '../core/settings'
import { authFetch } from './auth-fetch'
import { AUTH_STORAGE_KEY } from './storage-key'
import { tokenStorage } from './token-storage'

let client: GoTrueClient | null = null

// How often the session is looked at, as the library's own loop does.
const LOOK_MS = 30_000

function makeClient(): GoTrueClient {
  const made = new GoTrueClient({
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
    setInterval(() => {
      made.getSession().catch((err: unknown) => console.warn('session refresh', err))
    }, LOOK_MS)
  })
  return made
}

export function authClient(): GoTrueClient {
  client ??= makeClient()
  return client
}
