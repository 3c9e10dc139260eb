// A session is only a session with its user: the page reads the user's id
// and e-mail address everywhere it shows or keeps anything of the account.

import type { AuthSession } from './session-state'

export function isUser(value: unknown): boolean {
  if (typeof value !== 'object' || value === null) return false
  // The client library stands a throwing placeholder in for a user it could
  // not load; asking it for anything but this mark throws.
  if ((value as { __isUserNotAvailableProxy?: unknown }).__isUserNotAvailableProxy === true) return false
  const { id } = value as { id?: unknown }
  return typeof id === 'string' && id !== ''
}

// The session when it names its user, else none.
export function withUser(session: AuthSession | null | undefined): AuthSession | null {
  return session && isUser(session.user) ? session : null
}
