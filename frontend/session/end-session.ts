// Sign-out: the service ends the session on every device, and this device
// forgets it even when the service cannot be reached or refuses.

import { authClient } from './auth-client'
import { AUTH_STORAGE_KEY } from './storage-key'
import { tokenStorage } from './token-storage'

export async function endSession(): Promise<void> {
  const client = authClient()
  const { error } = await client.signOut()
  if (!error) return
  // The library keeps a session whose sign-out failed. With the stored one
  // gone, a local sign-out has nothing to send and only reports the change.
  console.warn('signOut', error)
  await tokenStorage.removeItem(AUTH_STORAGE_KEY)
  await client.signOut({ scope: 'local' })
}
