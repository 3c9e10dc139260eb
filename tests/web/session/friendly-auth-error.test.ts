import { AuthApiError } from '@supabase/auth-js'
import { describe, expect, it } from 'vitest'
import { friendlyAuthError } from '../../../frontend/session/friendly-auth-error'
import { hostOf, siteHost } from '../../../frontend/session/site-host'

const ACCOUNT = `No Zolva account with this e-mail. Sign up on ${siteHost} first.`
const CODE = 'That code is wrong or has expired. Request a new one.'
const TOO_MANY = 'Too many attempts. Wait a minute and try again.'

describe('friendlyAuthError', () => {
  it.each([
    { error: new AuthApiError('Signups not allowed for otp', 422, 'otp_disabled'), shown: ACCOUNT },
    { error: new Error('User not found'), shown: ACCOUNT },
    { error: new Error('Email address NOT FOUND'), shown: ACCOUNT },
    { error: new AuthApiError('Token has expired or is invalid', 403, 'otp_expired'), shown: CODE },
    { error: new Error('Invalid code'), shown: CODE },
    { error: new AuthApiError('Email rate limit exceeded', 429, 'over_email_send_rate_limit'), shown: TOO_MANY },
    { error: new Error('Too Many Requests'), shown: TOO_MANY },
    // The first row that matches wins.
    { error: new Error('Code expired after too many attempts'), shown: CODE },
    { error: new Error('User not found, or the token is invalid: rate limit'), shown: ACCOUNT },
    { error: new Error('Failed to fetch'), shown: 'Failed to fetch' },
    { error: 'request rate limit reached', shown: TOO_MANY },
    { error: { message: 'Token expired' }, shown: CODE },
    { error: 42, shown: '42' },
  ])('$error → $shown', ({ error, shown }) => {
    expect(friendlyAuthError(error)).toBe(shown)
  })
})

describe('the site named in the sign-in texts', () => {
  it.each([
    ['https://zolva.example', 'zolva.example'],
    ['http://127.0.0.1:8787', '127.0.0.1'],
    ['not an origin', 'not an origin'],
  ])('%s is named %s', (origin, host) => {
    expect(hostOf(origin)).toBe(host)
  })
})
