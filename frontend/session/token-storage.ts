// The storage the auth client keeps its session in. The session itself goes
// to persistent storage (the shell's session file); everything else the
// library asks to keep lives in memory for the page's life.

import type { SupportedStorage } from '@supabase/auth-js'
import { AUTH_STORAGE_KEY } from './storage-key'
import { clearToken, loadToken, saveToken } from './token-bridge'

const PERSISTENT_SUFFIX = '-auth-token'

// The client's own key holds the session, so it must persist whatever it is
// called; "-auth-token" keys are the library's usual name for a session.
export function isPersistentKey(key: string): boolean {
  return key === AUTH_STORAGE_KEY || key.endsWith(PERSISTENT_SUFFIX)
}

export interface TokenStorage extends SupportedStorage {
  // Removes the key's persistent copy, then forgets it in memory. Rejects with
  // the bridge's error when the copy could not be removed; the value then
  // stays known, as it stays stored.
  forget(key: string): Promise<void>
}

export function createTokenStorage(): TokenStorage {
  // The values known in this page.
  const memory = new Map<string, string>()
  // One load per key until it is removed, shared by reads that overlap it.
  const pendingLoads = new Map<string, Promise<string | null>>()

  function load(key: string): Promise<string | null> {
    let pending = pendingLoads.get(key)
    if (!pending) {
      // A failed read counts as no stored session.
      pending = loadToken(key).catch((err: unknown) => {
        console.warn('keychain read', err)
        return null
      })
      pendingLoads.set(key, pending)
    }
    return pending
  }

  return {
    async getItem(key) {
      if (!isPersistentKey(key)) return memory.get(key) ?? null
      const known = memory.get(key)
      if (known !== undefined) return known
      const loaded = await load(key)
      // A value set while the load was under way is newer than the file.
      if (loaded !== null && !memory.has(key)) memory.set(key, loaded)
      return memory.get(key) ?? loaded
    },

    async setItem(key, value) {
      if (!isPersistentKey(key)) {
        memory.set(key, value)
        return
      }
      if (memory.get(key) === value) return
      memory.set(key, value)
      // Unsaved, the session still lasts until the page closes.
      await saveToken(key, value).catch((err: unknown) => console.warn('keychain write', err))
    },

    async removeItem(key) {
      memory.delete(key)
      if (!isPersistentKey(key)) return
      pendingLoads.delete(key)
      await clearToken(key).catch((err: unknown) => console.warn('keychain clear', err))
    },

    async forget(key) {
      if (isPersistentKey(key)) await clearToken(key)
      memory.delete(key)
      pendingLoads.delete(key)
    },
  }
}

export const tokenStorage: TokenStorage = createTokenStorage()
