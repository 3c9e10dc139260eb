// Sign-out. The stored session goes first, so that a Quit or a crash while the
// service is slow to answer cannot bring it back at the next start; the
// service is then told to end the session on every device, with the tokens
// this page held, and its failure or slowness changes nothing here. A session
// that stays stored is a sign-out that failed.

import { describeError } from '@platform/core'
import { authClient } from './auth-client'
import { AUTH_STORAGE_KEY } from './storage-key'
import { tokenStorage } from './token-storage'

// The access token of the stored session text, or null.
function accessTokenOf(stored: string | null): string | null {
  if (stored === null) return null
  try {
    const { access_token: token } = JSON.parse(stored) as { access_token?: unknown }
    return typeof token === 'string' && token !== '' ? token : null
  } catch {
    return null
  }
}

export async function endSession(): Promise<void> {
  const client = authClient()
  const held = accessTokenOf(await tokenStorage.getItem(AUTH_STORAGE_KEY))
  try {
    await tokenStorage.forget(AUTH_STORAGE_KEY)
  } catch (err) {
    throw new Error(`the stored session could not be removed: ${describeError(err)}`)
  }
  // With nothing stored the client has nothing to send: it only reports the
  // sign-out, and the page shows the gate at once.
  await client.signOut({ scope: 'local' })
  if (held === null) return
  const { error } = await client.admin.signOut(held, 'global')
  if (error) console.warn('signOut', error)
}
