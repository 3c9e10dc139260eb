// The auth client's fetch: a time limit on every request, its answer's body
// included, and what the client and the form make of a request given up.

import { AuthRetryableFetchError, GoTrueClient } from '@supabase/auth-js'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AUTH_TIME_LIMIT_MS, AUTH_TIMEOUT_MESSAGE, authFetch } from '../../../frontend/session/auth-fetch'
import { friendlyAuthError } from '../../../frontend/session/friendly-auth-error'

const SERVICE = 'http://auth.test/auth/v1'

interface Sent {
  url: string
  signal: AbortSignal | null
}

let sent: Sent[]

// Answers every request with headers, then a body that never ends, as a
// service that stopped half-way does; the request's signal ends it.
function headersThenNothing(input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> {
  const signal = init.signal ?? null
  sent.push({ url: String(input), signal })
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      controller.enqueue(new TextEncoder().encode('{"access_tok'))
      signal?.addEventListener('abort', () => controller.error(new DOMException('Aborted', 'AbortError')))
    },
  })
  return Promise.resolve(new Response(body, { status: 200, headers: { 'Content-Type': 'application/json' } }))
}

// Never answers at all until the request's signal ends it.
function noAnswer(input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> {
  const signal = init.signal ?? null
  sent.push({ url: String(input), signal })
  return new Promise((_, reject) => {
    signal?.addEventListener('abort', () => reject(new DOMException('Aborted', 'AbortError')))
  })
}

beforeEach(() => {
  sent = []
  vi.useFakeTimers()
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

// Whether `promise` has settled, without waiting for it.
async function settled(promise: Promise<unknown>): Promise<boolean> {
  let done = false
  promise.then(
    () => (done = true),
    () => (done = true),
  )
  await vi.advanceTimersByTimeAsync(0)
  return done
}

describe('authFetch', () => {
  it.each([
    ['headers and then no body', headersThenNothing],
    ['no answer at all', noAnswer],
  ])('gives up a request with %s at the time limit, and ends it', async (_, fetcher) => {
    vi.stubGlobal('fetch', vi.fn(fetcher))
    const request = authFetch(`${SERVICE}/verify`, { method: 'POST', body: '{}' })
    const outcome = request.catch((err: unknown) => err)

    await vi.advanceTimersByTimeAsync(AUTH_TIME_LIMIT_MS - 1)
    expect(await settled(request)).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(await outcome).toEqual(new Error(AUTH_TIMEOUT_MESSAGE))
    expect(sent).toHaveLength(1)
    expect(sent[0]!.signal?.aborted).toBe(true)
  })

  it('hands over a whole answer as it came: status, headers and body', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('{"error":"nope"}', { status: 422, statusText: 'Unprocessable', headers: { 'X-Api': 'v1' } })),
    )
    const response = await authFetch(`${SERVICE}/otp`, { method: 'POST' })
    expect([response.status, response.statusText, response.headers.get('X-Api'), await response.text()]).toEqual([
      422,
      'Unprocessable',
      'v1',
      '{"error":"nope"}',
    ])
    // Nothing is left to fire once the answer is in.
    expect(vi.getTimerCount()).toBe(0)
  })

  it('passes an empty answer on, and a signal of the caller ends the request as before', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(null, { status: 204 })))
    expect((await authFetch(`${SERVICE}/logout`, { method: 'POST' })).status).toBe(204)

    vi.stubGlobal('fetch', vi.fn(noAnswer))
    const caller = new AbortController()
    const request = authFetch(`${SERVICE}/user`, { signal: caller.signal }).catch((err: unknown) => err)
    caller.abort()
    expect(await request).toMatchObject({ name: 'AbortError' })
  })
})

describe('a request given up, as the client and the form see it', () => {
  it.each([
    ['the code check', (client: GoTrueClient) => client.verifyOtp({ email: 'a@b.lv', token: '123456', type: 'email' })],
    ['the code request', (client: GoTrueClient) => client.signInWithOtp({ email: 'a@b.lv' })],
  ])('%s fails with a message the user can act on', async (name, call) => {
    vi.stubGlobal('fetch', vi.fn(headersThenNothing))
    const client = new GoTrueClient({
      url: SERVICE,
      storageKey: `auth-fetch-test ${name}`,
      persistSession: false,
      autoRefreshToken: false,
      fetch: authFetch,
    })
    const answer = call(client)
    await vi.advanceTimersByTimeAsync(AUTH_TIME_LIMIT_MS)
    const { error } = await answer
    expect(error).toBeInstanceOf(AuthRetryableFetchError)
    expect(friendlyAuthError(error)).toBe(AUTH_TIMEOUT_MESSAGE)
  })
})
