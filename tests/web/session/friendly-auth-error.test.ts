import { AuthApiError, AuthRetryableFetchError, AuthUnknownError } from '@supabase/auth-js'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { authClient } from '../../../frontend/session/auth-client'
import { friendlyAuthError } from '../../../frontend/session/friendly-auth-error'
import { sendCode } from '../../../frontend/session/sign-in-code'
import { hostOf, siteHost } from '../../../frontend/session/site-host'

const ACCOUNT = `No Zolva account with this e-mail. Sign up on ${siteHost} first.`
const CODE = 'That code is wrong or has expired. Request a new one.'
const TOO_MANY = 'Too many attempts. Wait a minute and try again.'
const BROKEN = 'The sign-in service did not answer properly. Try again in a moment.'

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

  // Texts that come from the engine or the library rather than the service.
  it.each([
    { error: new AuthRetryableFetchError('{}', 503), shown: BROKEN },
    { error: new AuthApiError('{}', 400, undefined), shown: BROKEN },
    { error: new AuthApiError('', 500, 'unexpected_failure'), shown: BROKEN },
    { error: new Error('   '), shown: BROKEN },
    { error: '', shown: BROKEN },
    { error: new AuthRetryableFetchError('The string did not match the expected pattern.', 0), shown: BROKEN },
    { error: new AuthUnknownError("JSON Parse error: Unrecognized token '<'", new SyntaxError()), shown: BROKEN },
    // An HTML page that reads "Not Found" is still no answer of the service.
    { error: new AuthUnknownError('Unexpected token \'<\', "<h1>Not Found</h1>" is not valid JSON', undefined), shown: BROKEN },
    // The service's own words, even about JSON, are shown as they are.
    { error: new AuthApiError('Could not parse request body as JSON', 400, 'bad_json'), shown: 'Could not parse request body as JSON' },
  ])('$error.message → $shown', ({ error, shown }) => {
    expect(friendlyAuthError(error)).toBe(shown)
  })
})

// What the auth client throws for answers that are not the service's, as the
// form receives them.
describe('friendlyAuthError of a broken answer to sendCode', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
    vi.restoreAllMocks()
  })

  it.each([
    { name: 'a 503 with a JSON error', answer: () => Response.json({ msg: 'upstream' }, { status: 503 }) },
    { name: 'a 502 page of HTML', answer: () => new Response('<html>Bad Gateway</html>', { status: 502 }) },
    { name: 'a 200 page of HTML', answer: () => new Response('<!doctype html><p>Welcome</p>', { status: 200 }) },
    { name: 'a 404 page of HTML', answer: () => new Response('<h1>Not Found</h1>', { status: 404 }) },
    { name: 'a 400 with a cut-off body', answer: () => new Response('{"msg": "Inva', { status: 400 }) },
  ])('$name', async ({ answer }) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    vi.stubGlobal('fetch', async () => answer())
    authClient()
    const thrown = await sendCode('ilze@ozols.lv').then(
      () => null,
      (err: unknown) => err,
    )
    expect(thrown).not.toBeNull()
    expect(friendlyAuthError(thrown)).toBe(BROKEN)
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
