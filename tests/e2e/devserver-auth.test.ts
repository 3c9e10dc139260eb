// The stand-in's auth endpoints, first as plain HTTP, then through the auth
// client library the page uses, which must be able to sign in, refresh, read
// the user and sign out against it.

import { spawnSync } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import { GoTrueClient } from '@supabase/auth-js'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, startStandIn, type Session, type StandIn } from './stand-in'

let standIn: StandIn

beforeAll(async () => {
  standIn = await startStandIn(['--quiet'])
})

afterAll(async () => {
  await standIn?.close()
})

const HEADERS = { apikey: 'local-anon-key', 'Content-Type': 'application/json' }

function auth(path: string, body?: unknown, headers: Record<string, string> = HEADERS): Promise<Response> {
  return standIn.fetch(`/auth/v1/${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  })
}

async function codeFor(email: string): Promise<string> {
  const response = await standIn.control('GET', `last-code?email=${encodeURIComponent(email)}`)
  return ((await response.json()) as { code: string }).code
}

describe('one-time codes over HTTP', () => {
  it('prints the code on the console and verifies it once', async () => {
    expect((await auth('otp', { email: DEMO_EMAIL, create_user: false })).status).toBe(200)
    const code = await codeFor(DEMO_EMAIL)
    expect(code).toMatch(/^\d{6}$/)
    await expect.poll(() => standIn.output).toContain(`[devserver] one-time code for ${DEMO_EMAIL}: ${code}`)

    const wrong = await auth('verify', { email: DEMO_EMAIL, token: code === '000000' ? '111111' : '000000', type: 'email' })
    expect(wrong.status).toBe(403)
    expect(await wrong.json()).toMatchObject({ code: 'otp_expired', msg: 'Token has expired or is invalid' })

    const spaced = `${code.slice(0, 3)} ${code.slice(3)}`
    const verified = await auth('verify', { email: DEMO_EMAIL.toUpperCase(), token: spaced, type: 'email' })
    expect(verified.status).toBe(200)
    const session = (await verified.json()) as Session & { token_type: string; expires_in: number }
    expect(session).toMatchObject({ token_type: 'bearer', expires_in: 3600, user: { email: DEMO_EMAIL } })
    expect(session.access_token.split('.')).toHaveLength(3)

    const reused = await auth('verify', { email: DEMO_EMAIL, token: code, type: 'email' })
    expect(reused.status).toBe(403)
  })

  it('refuses an address without an account when sign-up is off', async () => {
    const response = await auth('otp', { email: 'nobody@example.com', create_user: false })
    expect(response.status).toBe(422)
    expect(await response.json()).toMatchObject({ code: 'otp_disabled' })
    expect(response.headers.get('x-supabase-api-version')).toBe('2024-01-01')
  })

  it.each([
    { path: 'otp', body: { email: 'not-an-address' }, msg: 'email has an invalid format' },
    { path: 'otp', body: { email: DEMO_EMAIL, create_user: 'no' }, msg: 'create_user must be a boolean' },
    { path: 'verify', body: { email: DEMO_EMAIL, type: 'email' }, msg: 'token is required' },
    { path: 'verify', body: { email: DEMO_EMAIL, token: '123456', type: 'sms' }, msg: 'Unsupported verification type: sms' },
    { path: 'token?grant_type=refresh_token', body: {}, msg: 'refresh_token is required' },
    { path: 'token?grant_type=password', body: { email: DEMO_EMAIL }, msg: 'Unsupported grant_type: password' },
  ])('answers $path with $body: 400 "$msg"', async ({ path, body, msg }) => {
    const response = await auth(path, body)
    expect(response.status).toBe(400)
    expect(await response.json()).toEqual({ code: 'validation_failed', error_code: 'validation_failed', msg, error: msg })
  })

  it('answers too many codes for one address, or too many checks, with the service\'s rate-limit errors', async () => {
    const email = 'busy@zolva.example'
    await standIn.control('POST', 'accounts', { email })
    const sends = await Promise.all(Array.from({ length: 31 }, () => auth('otp', { email, create_user: false })))
    expect(sends.filter((r) => r.status === 200)).toHaveLength(30)
    const refused = sends.find((r) => r.status === 429)!
    expect(await refused.json()).toMatchObject({ code: 'over_email_send_rate_limit', msg: 'Email rate limit exceeded' })
    // Other addresses are not held back.
    expect((await auth('otp', { email: DEMO_EMAIL, create_user: false })).status).toBe(200)

    const checks = await Promise.all(Array.from({ length: 31 }, () => auth('verify', { email, token: '000000', type: 'email' })))
    expect(checks.filter((r) => r.status === 429)).toHaveLength(1)
    const limited = checks.find((r) => r.status === 429)!
    expect(await limited.json()).toMatchObject({ code: 'over_request_rate_limit', msg: 'Request rate limit reached' })
  })

  it('wants the project key on every call', async () => {
    const response = await auth('otp', { email: DEMO_EMAIL }, { 'Content-Type': 'application/json' })
    expect(response.status).toBe(401)
    expect(await response.json()).toMatchObject({ msg: 'No API key found in request' })
  })

  it('refreshes once per refresh token, reads the user, and signs out', async () => {
    const session = await standIn.signIn()
    const bearer = (token: string) => ({ ...HEADERS, Authorization: `Bearer ${token}` })

    const user = await auth('user', undefined, bearer(session.access_token))
    expect(((await user.json()) as { email: string }).email).toBe(DEMO_EMAIL)

    const refreshed = await auth('token?grant_type=refresh_token', { refresh_token: session.refresh_token })
    expect(refreshed.status).toBe(200)
    const next = (await refreshed.json()) as Session
    expect(next.refresh_token).not.toBe(session.refresh_token)
    const replayed = await auth('token?grant_type=refresh_token', { refresh_token: session.refresh_token })
    expect(replayed.status).toBe(400)
    expect(await replayed.json()).toMatchObject({ code: 'refresh_token_not_found' })

    const out = await standIn.fetch('/auth/v1/logout?scope=global', { method: 'POST', headers: bearer(next.access_token) })
    expect(out.status).toBe(204)
    expect((await auth('user', undefined, bearer(next.access_token))).status).toBe(403)
    expect((await standIn.api('/state', next.access_token)).status).toBe(401)
  })

  it('leaves the user out of the next session answers when told, then answers whole again', async () => {
    const session = await standIn.signIn()
    expect((await standIn.control('POST', 'omit-user', { count: 1 })).status).toBe(200)
    const refreshed = (await (await auth('token?grant_type=refresh_token', { refresh_token: session.refresh_token })).json()) as Session
    expect(refreshed.access_token).not.toBe('')
    expect(refreshed).not.toHaveProperty('user')
    const again = (await (await auth('token?grant_type=refresh_token', { refresh_token: refreshed.refresh_token })).json()) as Session
    expect(again.user.email).toBe(DEMO_EMAIL)
  })

  it('rotating tokens ends the access tokens; with refresh, the sessions too', async () => {
    const session = await standIn.signIn()
    await standIn.control('POST', 'rotate-tokens', {})
    expect((await standIn.api('/state', session.access_token)).status).toBe(401)
    const renewed = (await (await auth('token?grant_type=refresh_token', { refresh_token: session.refresh_token })).json()) as Session
    expect((await standIn.api('/state', renewed.access_token)).status).toBe(200)

    await standIn.control('POST', 'rotate-tokens', { refresh: true })
    expect((await auth('token?grant_type=refresh_token', { refresh_token: renewed.refresh_token })).status).toBe(400)
  })
})

describe('the auth client library against the stand-in', () => {
  function client(): GoTrueClient {
    const memory = new Map<string, string>()
    return new GoTrueClient({
      url: `${standIn.origin}/auth/v1`,
      headers: { apikey: 'local-anon-key', Authorization: 'Bearer local-anon-key' },
      storageKey: 'stand-in-test',
      storage: {
        getItem: async (key) => memory.get(key) ?? null,
        setItem: async (key, value) => void memory.set(key, value),
        removeItem: async (key) => void memory.delete(key),
      },
      autoRefreshToken: false,
      persistSession: true,
      detectSessionInUrl: false,
      flowType: 'implicit',
    })
  }

  it('signs in with an e-mailed code, refreshes, and signs out', async () => {
    const auth = client()
    const events: string[] = []
    auth.onAuthStateChange((event) => void events.push(event))

    const sent = await auth.signInWithOtp({ email: DEMO_EMAIL, options: { shouldCreateUser: false } })
    expect(sent.error).toBeNull()
    const verified = await auth.verifyOtp({ email: DEMO_EMAIL, token: await codeFor(DEMO_EMAIL), type: 'email' })
    expect(verified.error).toBeNull()
    expect(verified.data.session?.user.email).toBe(DEMO_EMAIL)

    const { data } = await auth.getSession()
    expect((await standIn.api('/state', data.session!.access_token)).status).toBe(200)
    expect((await auth.getUser()).data.user?.email).toBe(DEMO_EMAIL)

    const refreshed = await auth.refreshSession()
    expect(refreshed.error).toBeNull()
    expect(refreshed.data.session!.access_token).not.toBe(data.session!.access_token)

    expect((await auth.signOut()).error).toBeNull()
    expect((await auth.getSession()).data.session).toBeNull()
    expect(events).toEqual(expect.arrayContaining(['SIGNED_IN', 'TOKEN_REFRESHED', 'SIGNED_OUT']))
  })

  it("reports the service's refusal of an unknown address and of a wrong code", async () => {
    const auth = client()
    const unknown = await auth.signInWithOtp({ email: 'stranger@example.com', options: { shouldCreateUser: false } })
    expect(unknown.error).toMatchObject({ status: 422, code: 'otp_disabled', message: 'Signups not allowed for otp' })
    await auth.signInWithOtp({ email: DEMO_EMAIL, options: { shouldCreateUser: false } })
    const code = await codeFor(DEMO_EMAIL)
    const wrong = await auth.verifyOtp({ email: DEMO_EMAIL, token: code === '123456' ? '654321' : '123456', type: 'email' })
    expect(wrong.error).toMatchObject({ status: 403, code: 'otp_expired' })
  })

  it('hands out sign-in links of signed-in accounts, each with a session of its own', async () => {
    const read = async (query = '') => {
      const response = await standIn.control('GET', `sign-in-link${query}`)
      expect(response.status).toBe(200)
      return (await response.json()) as { email: string; link: string }
    }
    const first = await read()
    expect(first.email).toBe(DEMO_EMAIL)
    expect(first.link).toMatch(/^zolva-fenik:\/\/auth#access_token=[\w.-]+&refresh_token=[\w-]+$/)
    await expect.poll(() => standIn.output).toContain(`[devserver] sign-in link for ${DEMO_EMAIL}: ${first.link}`)
    const second = await read('?email=test@zolva.example')
    expect(second.email).toBe('test@zolva.example')

    const fragment = new URLSearchParams(new URL(first.link).hash.slice(1))
    const set = await client().setSession({
      access_token: fragment.get('access_token')!,
      refresh_token: fragment.get('refresh_token')!,
    })
    expect(set.error).toBeNull()
    expect(set.data.user?.email).toBe(DEMO_EMAIL)
    expect((await standIn.control('GET', 'sign-in-link?email=nobody@zolva.example')).status).toBe(404)
  })

  it('prints a sign-in link when it starts', () => {
    expect(standIn.output).toContainEqual(expect.stringMatching(/^\[devserver\] sign-in link for demo@zolva\.example: zolva-fenik:\/\/auth#access_token=/))
  })

  it('sets a session from a pair of tokens, as a sign-in link does', async () => {
    const session = await standIn.signIn()
    const auth = client()
    const set = await auth.setSession({ access_token: session.access_token, refresh_token: session.refresh_token })
    expect(set.error).toBeNull()
    expect(set.data.user?.email).toBe(DEMO_EMAIL)
  })
})

describe('the command line', () => {
  it.each([['--port', 'http'], ['--port', '70000'], ['--token-lifetime', '0'], ['--colour']])(
    'refuses %s %s with a usage text',
    (...args) => {
      const server = fileURLToPath(new URL('../../devserver/server.mjs', import.meta.url))
      const run = spawnSync(process.execPath, [server, ...args.filter((a) => a !== undefined)], { encoding: 'utf8' })
      expect(run.status).toBe(2)
      expect(run.stderr).toContain('usage: node devserver/server.mjs')
    },
  )
})
