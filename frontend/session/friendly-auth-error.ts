// The auth service's terse errors as sentences for the sign-in form. The
// first matching row wins: a code that "expired" after "too many" attempts
// needs a new code more than it needs a pause.

import { isAuthApiError } from '@supabase/auth-js'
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

const BROKEN_ANSWER = 'The sign-in service did not answer properly. Try again in a moment.'

// What engines say when an answer is not JSON: WebKit's Response.json(), and
// the JSON parsers of JavaScriptCore, V8 and Firefox, which all name JSON.
const PARSE_ERRORS: readonly RegExp[] = [/did not match the expected pattern/i, /JSON/]

function messageOf(error: unknown): string {
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message
  }
  return describeError(error)
}

// An answer the client could not read leaves no text for people: nothing, the
// client's "{}" for a server error's response object, or the engine's parse
// error (whose quoted page may even read "Not Found"). The service's own
// words come as an API error and are never taken for it.
function isBrokenAnswer(error: unknown, message: string): boolean {
  const text = message.trim()
  if (text === '' || text === '{}') return true
  return !isAuthApiError(error) && PARSE_ERRORS.some((pattern) => pattern.test(text))
}

// A sign-in link's failure as the form shows it: as it came, unless it is no
// text for people. Empty when the failure has no text at all.
export function linkFailureText(error: unknown): string {
  const message = messageOf(error)
  if (message.trim() === '') return ''
  return isBrokenAnswer(error, message) ? BROKEN_ANSWER : message
}

export function friendlyAuthError(error: unknown): string {
  const message = messageOf(error)
  if (isBrokenAnswer(error, message)) return BROKEN_ANSWER
  const lower = message.toLowerCase()
  const row = MESSAGES.find(({ patterns }) => patterns.some((pattern) => lower.includes(pattern)))
  return row ? row.message : message
}
