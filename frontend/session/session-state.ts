// What the page knows about the signed-in user.

import type { Session } from '@supabase/auth-js'

// The service's session as its client library keeps it; the page reads the
// user's e-mail address and the access token.
export type AuthSession = Session

export type SessionStatus = 'loading' | 'signed-in' | 'signed-out'

export interface SessionState {
  status: SessionStatus
  session: AuthSession | null
  // Why the last sign-in link failed, for the sign-in form to show.
  linkError: string | null
  // Why the stored session could not be renewed at the start (the service
  // did not answer), while it is kept and renewal goes on; else null.
  unanswered: string | null
  // The current session's access token, when the session is `user`'s; given
  // the token the maker's API refused, the session renewed first.
  accessToken: (user: string, refused?: string) => Promise<string | null>
}
