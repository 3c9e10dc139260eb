// Sign-in with a one-time code that the service e-mails. Both calls throw the
// service's error; the form turns it into a sentence.

import { authClient } from './auth-client'

// Only existing accounts get a code: an unknown address is refused, never
// signed up.
export async function sendCode(email: string): Promise<void> {
  const { error } = await authClient().signInWithOtp({ email, options: { shouldCreateUser: false } })
  if (error) throw error
}

// On success the client stores the session and reports the sign-in.
export async function verifyCode(email: string, code: string): Promise<void> {
  const { error } = await authClient().verifyOtp({ email, token: code.replace(/\s+/g, ''), type: 'email' })
  if (error) throw error
}
