// The one client of the hosted auth service, made on first use. Tokens come
// back directly (implicit flow); the page's own URL never carries a session.

import { GoTrueClient } from '@supabase/auth-js'
import { authPublicKey, authServiceUrl } from '../core/settings'
import { authFetch } from './auth-fetch'
import { AUTH_STORAGE_KEY } from './storage-key'
import { tokenStorage } from './token-storage'

let client: GoTrueClient | null = null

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
  // auth-js runs its automatic refresh only while the page is visible, and
  // the popover is hidden almost always, so sessions would lapse unrenewed.
  // Starting the refresh ourselves drops the library's visibility rule; it is
  // set up at the end of the library's start, hence after that. This can go
  // when auth-js lets a browser client refresh regardless of visibility.
  void made.initialize().then(() => made.startAutoRefresh())
  return made
}

export function authClient(): GoTrueClient {
  client ??= makeClient()
  return client
}
