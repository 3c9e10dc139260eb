// The one client of the hosted auth service, made on first use. Tokens come
// back directly (implicit flow); the page's own URL never carries a session.

import { GoTrueClient } from '@supabase/auth-js'
import { authPublicKey, authServiceUrl } from '../core/settings'
import { authFetch } from './auth-fetch'
import { AUTH_STORAGE_KEY } from './storage-key'
import { tokenStorage } from './token-storage'

let client: GoTrueClient | null = null

export function authClient(): GoTrueClient {
  client ??= new GoTrueClient({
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
  return client
}
