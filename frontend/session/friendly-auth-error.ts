// The auth service's terse errors as sentences for the sign-in form. The
// first matching row wins: a code that "expired" after "too many" attempts
// needs a new code more than it needs a pause.

import { describeError } from '@platform/core'
import { siteHost } from './site-host'

const MESSAGES: readonly { patterns: readonly string[]; message: string }[] = [
  {
    patterns: ['signups not allowed', 'not found', 'user not found'],
    message: `No Zolva account with this e-mail. Sign up on ${siteHost} first.`,
  },
  { patterns: ['expired', 'invalid'], message: 'That code is wrong or has expired. Request a new one.' },
  { patterns: ['rate limit', 'too many'], message: 'Too many attempts. Wait a minute and try again.' },
]

function messageOf(error: unknown): string {
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message
  }
  return describeError(error)
}

export function friendlyAuthError(error: unknown): string {
  const message = messageOf(error)
  const lower = message.toLowerCase()
  const row = MESSAGES.find(({ patterns }) => patterns.some((pattern) => lower.includes(pattern)))
  return row ? row.message : message
}
