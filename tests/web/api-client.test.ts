import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest'
import { createApiClient, type ApiClient } from '../../frontend/core/api-client'
import { ApiError } from '../../frontend/core/api-error'
import { httpFetch } from '../../frontend/core/http-fetch'
import { fakeApi, json, shellHttpCommands, type ApiHandler, type FakeApi } from './fake-api'
import { installFakeShell, removeFakeShell } from './fake-shell'

const BASE = 'https://zolva.example'
const USER = 'user-1'
const STATE = { profile: { xp: 85 }, events: [{ id: 'e1' }], reminders: [], stats: { pending: 1 } }

let consoleLog: MockInstance<typeof console.log>

function logLines(): string[] {
  return consoleLog.mock.calls.filter((args: unknown[]) => args[0] === '[fenik]').map((args: unknown[]) => String(args[1]))
}

function client(handler: ApiHandler, token: string | null = 'tok'): { api: FakeApi; client: ApiClient } {
  const api = fakeApi(handler)
  vi.stubGlobal('fetch', api.fetch)
  return { api, client: createApiClient(BASE, async () => token) }
}

// Answers the state with an entity tag, then 304 to a request that carries it.
const stateWithTag: ApiHandler = (call) => {
  if (call.method === 'GET' && call.headers.get('If-None-Match') === 'W/"v1"') return new Response(null, { status: 304 })
  if (call.method === 'GET') return json(STATE, { headers: { ETag: 'W/"v1"' } })
  return json({ ok: true, profile: {} })
}

beforeEach(() => {
  consoleLog = vi.spyOn(console, 'log').mockImplementation(() => undefined)
})

afterEach(() => {
  removeFakeShell()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

describe('getState and entity tags', () => {
  it('sends the kept tag and answers a 304 with the very same state object', async () => {
    const { api, client: c } = client(stateWithTag)
    const first = await c.getState(USER)
    const second = await c.getState(USER)
    expect(second).toBe(first)
    expect(api.calls.map((call) => call.headers.get('If-None-Match'))).toEqual([null, 'W/"v1"'])
    expect(first.profile.level).toBe(3)
  })

  it('fails with "Empty state" on a 304 when no state is kept', async () => {
    const { client: c } = client(() => new Response(null, { status: 304 }))
    await expect(c.getState(USER)).rejects.toMatchObject({ status: 304, message: 'Empty state' })
  })

  it.each(['', 'not json'])('fails with "Empty state" on a 200 whose body is %j', async (body) => {
    const { client: c } = client(() => new Response(body, { status: 200 }))
    const error = await c.getState(USER).catch((e: unknown) => e)
    expect(error).toBeInstanceOf(ApiError)
    expect(error).toMatchObject({ status: 200, message: 'Empty state' })
    expect(Object.hasOwn(error as object, 'body')).toBe(false)
  })

  // A state answer that is no object is a bad answer, not an empty account:
  // it fails, and the state and tag kept from before stay.
  it.each(['null', '[1,2,3]', '"hello"', '1e999', '42', 'true'])('fails with "Empty state" on a 200 whose body is %s', async (body) => {
    let answer: 'good' | 'bad' | 'unchanged' = 'good'
    const { api, client: c } = client((call) => {
      if (answer === 'good') return json(STATE, { headers: { ETag: 'W/"v1"' } })
      if (answer === 'bad') return new Response(body, { status: 200, headers: { ETag: 'W/"v2"' } })
      return call.headers.get('If-None-Match') === 'W/"v1"' ? new Response(null, { status: 304 }) : json({}, { status: 500 })
    })
    const good = await c.getState(USER)
    answer = 'bad'
    await expect(c.getState(USER)).rejects.toMatchObject({ name: ApiError.name, status: 200, message: 'Empty state' })
    answer = 'unchanged'
    expect(await c.getState(USER)).toBe(good)
    expect(api.calls.map((call) => call.headers.get('If-None-Match'))).toEqual([null, 'W/"v1"', 'W/"v1"'])
  })

  it('keeps no tag from a response without one', async () => {
    const { api, client: c } = client(() => json(STATE))
    await c.getState(USER)
    await c.getState(USER)
    expect(api.calls.map((call) => call.headers.get('If-None-Match'))).toEqual([null, null])
  })

  const writes: { name: string; call: (c: ApiClient) => Promise<unknown> }[] = [
    { name: 'decide', call: (c) => c.decide(USER, 'e1', { decision: 'take' }) },
    { name: 'seen', call: (c) => c.seen(USER, ['e1']) },
    { name: 'ack', call: (c) => c.ack(USER, 'r1') },
    { name: 'run', call: (c) => c.run(USER) },
    { name: 'patchSettings', call: (c) => c.patchSettings(USER, { max_per_day: 5 }) },
  ]

  it.each(writes)('forgets the tag after a successful $name', async ({ call }) => {
    const { api, client: c } = client(stateWithTag)
    await c.getState(USER)
    await call(c)
    await c.getState(USER)
    expect(api.calls.at(-1)!.headers.get('If-None-Match')).toBeNull()
  })

  it.each(writes)('keeps the tag after a failed $name', async ({ call }) => {
    const { api, client: c } = client((request) =>
      request.method === 'GET' ? stateWithTag(request) : json({ error: 'nope' }, { status: 500 }),
    )
    await c.getState(USER)
    await expect(call(c)).rejects.toBeInstanceOf(ApiError)
    await c.getState(USER)
    expect(api.calls.at(-1)!.headers.get('If-None-Match')).toBe('W/"v1"')
  })

  it('keeps the tag after a device registration', async () => {
    const { api, client: c } = client(stateWithTag)
    await c.getState(USER)
    await c.device(USER, { platform: 'macos', app_version: 'web', os_version: 'unknown', device_id: 'd', locale: 'en', push_token: null })
    await c.getState(USER)
    expect(api.calls.at(-1)!.headers.get('If-None-Match')).toBe('W/"v1"')
  })
})

describe('the memory of one signed-in user', () => {
  // A server whose tags name a version of its format, the same for every
  // account: only the token tells the accounts apart.
  function versionTagged(states: Record<string, unknown>): ApiHandler {
    return (call) => {
      if (call.headers.get('If-None-Match') === 'W/"v2"') return new Response(null, { status: 304 })
      const token = call.headers.get('Authorization')!.replace('Bearer ', '')
      return json(states[token], { headers: { ETag: 'W/"v2"' } })
    }
  }

  const A = { profile: { user_id: 'a', company: 'Ozols Build SIA' }, events: [{ id: 'a1' }] }
  const B = { profile: { user_id: 'b', company: 'Berzs Catering' }, events: [{ id: 'b1' }] }

  it("asks for another user's state without the tag, so a tag shared across accounts brings that user's own state", async () => {
    let token = 'tok-a'
    const api = fakeApi(versionTagged({ 'tok-a': A, 'tok-b': B }))
    vi.stubGlobal('fetch', api.fetch)
    const c = createApiClient(BASE, async () => token)
    expect((await c.getState('a')).profile.company).toBe('Ozols Build SIA')
    token = 'tok-b'
    expect((await c.getState('b')).profile.company).toBe('Berzs Catering')
    expect(api.calls.map((call) => call.headers.get('If-None-Match'))).toEqual([null, null])
    // Each user's own tag again from there.
    expect((await c.getState('b')).profile.company).toBe('Berzs Catering')
    expect(api.calls.at(-1)!.headers.get('If-None-Match')).toBe('W/"v2"')
  })

  it("never answers a 304 with another user's state", async () => {
    const { client: c } = client(stateWithTag)
    await c.getState('a')
    const answers304: ApiHandler = () => new Response(null, { status: 304 })
    vi.stubGlobal('fetch', fakeApi(answers304).fetch)
    await expect(c.getState('b')).rejects.toMatchObject({ status: 304, message: 'Empty state' })
  })

  it("drops a state that arrives for a user after another user's", async () => {
    const held: (() => void)[] = []
    const api = fakeApi(
      (call) =>
        new Promise<Response>((resolve) => {
          const token = call.headers.get('Authorization')!.replace('Bearer ', '')
          held.push(() => resolve(json(token === 'tok-a' ? A : B, { headers: { ETag: 'W/"v2"' } })))
        }),
    )
    vi.stubGlobal('fetch', api.fetch)
    let token = 'tok-a'
    const c = createApiClient(BASE, async () => token)
    const late = c.getState('a')
    await vi.waitFor(() => expect(held).toHaveLength(1))
    token = 'tok-b'
    const own = c.getState('b')
    await vi.waitFor(() => expect(held).toHaveLength(2))
    held[1]!()
    await own
    held[0]!()
    await late
    // The next request of B carries no tag of A's, and B's state stays B's.
    const next = c.getState('b')
    await vi.waitFor(() => expect(held).toHaveLength(3))
    expect(api.calls.at(-1)!.headers.get('If-None-Match')).toBeNull()
    held[2]!()
    expect((await next).profile.company).toBe('Berzs Catering')
  })

  // A state request of user A held until the test answers it; every other
  // request answered at once with A's state and a tag, or 304 to that tag.
  function heldOnce() {
    const held: ((response: Response) => void)[] = []
    const api = fakeApi((call) => {
      if (api.calls.length === 2) return new Promise<Response>((resolve) => held.push(resolve))
      return stateWithTag(call)
    })
    vi.stubGlobal('fetch', api.fetch)
    return { api, held, c: createApiClient(BASE, async () => 'tok') }
  }

  it('keeps nothing of an answer that arrives after the memory was dropped', async () => {
    const { api, held, c } = heldOnce()
    await c.getState('a')
    const late = c.getState('a')
    await vi.waitFor(() => expect(held).toHaveLength(1))
    c.forget()
    held[0]!(json(A, { headers: { ETag: 'W/"late"' } }))
    expect((await late).profile.company).toBe('Ozols Build SIA')
    // The next request is not conditional on the late answer's tag.
    await c.getState('a')
    expect(api.calls.at(-1)!.headers.get('If-None-Match')).toBeNull()
  })

  it.each([
    ['the memory was dropped', async (c: ApiClient) => c.forget()],
    ['a write went through', (c: ApiClient) => c.ack('a', 'r1')],
  ])('asks again without the tag when a 304 arrives after %s', async (_, meanwhile) => {
    const { api, held, c } = heldOnce()
    const kept = await c.getState('a')
    const again = c.getState('a')
    await vi.waitFor(() => expect(held).toHaveLength(1))
    await meanwhile(c)
    held[0]!(new Response(null, { status: 304 }))
    const state = await again
    expect(state).not.toBe(kept)
    expect(state.profile.level).toBe(3)
    const gets = api.calls.filter((call) => call.method === 'GET')
    expect(gets.map((call) => call.headers.get('If-None-Match'))).toEqual([null, 'W/"v1"', null])
  })

  it('sends every call with the token of the user it is made for, or not at all', async () => {
    const api = fakeApi(() => json({ ok: true, profile: {} }))
    vi.stubGlobal('fetch', api.fetch)
    const c = createApiClient(BASE, async (user) => (user === 'b' ? 'tok-b' : null))
    await expect(c.decide('a', 'e1', { decision: 'take' })).rejects.toMatchObject({ status: 401, message: 'Not signed in' })
    await c.decide('b', 'e2', { decision: 'take' })
    expect(api.calls.map((call) => [call.path, call.headers.get('Authorization')])).toEqual([
      ['/api/fenik/events/e2/decision', 'Bearer tok-b'],
    ])
  })

  it('forgets the tag and the state when told to', async () => {
    const { api, client: c } = client(stateWithTag)
    await c.getState(USER)
    c.forget()
    await c.getState(USER)
    expect(api.calls.map((call) => call.headers.get('If-None-Match'))).toEqual([null, null])
  })
})

describe('requests', () => {
  it('sends the token and JSON headers, a content type only with a body', async () => {
    const { api, client: c } = client(stateWithTag)
    await c.getState(USER)
    await c.decide(USER, 'e1', { decision: 'snooze', snooze_hours: 3 })
    await c.ack(USER, 'r1')
    const [get, post, ack] = api.calls
    expect(get!.url).toBe(`${BASE}/api/fenik/state`)
    expect(get!.headers.get('Authorization')).toBe('Bearer tok')
    expect(get!.headers.get('Accept')).toBe('application/json')
    expect(get!.headers.get('Content-Type')).toBeNull()
    expect(post!.headers.get('Content-Type')).toBe('application/json')
    expect(post!.body).toEqual({ decision: 'snooze', snooze_hours: 3 })
    expect(ack!.method).toBe('POST')
    expect(ack!.body).toBeUndefined()
    expect(ack!.headers.get('Content-Type')).toBeNull()
  })

  it('percent-encodes ids as one path segment', async () => {
    const { api, client: c } = client(() => json({ profile: {} }))
    await c.decide(USER, 'ev/EE/2025 1?x', { decision: 'pass' })
    await c.ack(USER, 'rm/7')
    expect(api.calls.map((call) => call.url)).toEqual([
      `${BASE}/api/fenik/events/ev%2FEE%2F2025%201%3Fx/decision`,
      `${BASE}/api/fenik/reminders/rm%2F7/ack`,
    ])
  })

  it('marks at most the first 200 ids seen, and nothing for an empty list', async () => {
    const { api, client: c } = client(() => json({ ok: true }))
    const ids = Array.from({ length: 250 }, (_, i) => `e${i}`)
    await c.seen(USER, ids)
    await c.seen(USER, [])
    expect(api.calls).toHaveLength(1)
    expect(api.calls[0]!.body).toEqual({ ids: ids.slice(0, 200) })
  })

  it('without a token fails every call with 401 "Not signed in" and sends and logs nothing', async () => {
    const { api, client: c } = client(() => json({}), null)
    const calls: (() => Promise<unknown>)[] = [
      () => c.getState(USER),
      () => c.decide(USER, 'e1', { decision: 'take' }),
      () => c.seen(USER, ['e1']),
      () => c.ack(USER, 'r1'),
      () => c.run(USER),
      () => c.patchSettings(USER, {}),
      () => c.device(USER, { platform: 'macos', app_version: 'web', os_version: 'x', device_id: 'd', locale: 'en', push_token: null }),
    ]
    for (const call of calls) {
      const error = await call().catch((e: unknown) => e)
      expect(error).toBeInstanceOf(ApiError)
      expect(error).toMatchObject({ status: 401, message: 'Not signed in' })
      expect(Object.hasOwn(error as object, 'body')).toBe(false)
    }
    await expect(c.seen(USER, [])).resolves.toBeUndefined()
    expect(api.calls).toEqual([])
    expect(logLines()).toEqual([])
  })

  it('treats an empty token as no token', async () => {
    const { api } = client(() => json({}))
    const c = createApiClient(BASE, async () => '')
    await expect(c.run(USER)).rejects.toMatchObject({ status: 401 })
    expect(api.calls).toEqual([])
  })
})

describe('errors', () => {
  const cases: { name: string; body: string; statusText: string; message: string; parsed: unknown }[] = [
    { name: 'error wins over message', body: '{"error":"Busy","message":"later"}', statusText: 'Server Error', message: 'Busy', parsed: { error: 'Busy', message: 'later' } },
    { name: 'message without error', body: '{"message":"later"}', statusText: 'Server Error', message: 'later', parsed: { message: 'later' } },
    { name: 'neither', body: '{"detail":1}', statusText: 'Server Error', message: 'Server Error', parsed: { detail: 1 } },
    { name: 'an empty body', body: '', statusText: 'Server Error', message: 'Server Error', parsed: null },
    { name: 'an unparsable body', body: '<html>', statusText: 'Bad Gateway', message: 'Bad Gateway', parsed: null },
    { name: 'no status text either', body: '', statusText: '', message: 'HTTP 500', parsed: null },
  ]

  it.each(cases)('a 500 with $name', async ({ body, statusText, message, parsed }) => {
    const { client: c } = client(() => new Response(body, { status: 500, statusText }))
    const error = (await c.getState(USER).catch((e: unknown) => e)) as ApiError
    expect(error).toBeInstanceOf(ApiError)
    expect(error.status).toBe(500)
    expect(error.message).toBe(message)
    expect(error.body).toEqual(parsed)
    expect(Object.hasOwn(error, 'body')).toBe(true)
  })

  it.each([
    { name: 'decide', call: (c: ApiClient) => c.decide(USER, 'e1', { decision: 'take' }), message: 'Empty decision response' },
    { name: 'run', call: (c: ApiClient) => c.run(USER), message: 'Empty run response' },
    { name: 'patchSettings', call: (c: ApiClient) => c.patchSettings(USER, {}), message: 'Empty profile response' },
  ])('$name with an empty 2xx body fails with "$message"', async ({ call, message }) => {
    const { client: c } = client(() => new Response('', { status: 201 }))
    await expect(call(c)).rejects.toMatchObject({ status: 201, message })
  })

  it('rethrows a transport failure unchanged after logging it', async () => {
    const failure = new TypeError('network down')
    const { client: c } = client(() => {
      throw failure
    })
    await expect(c.run(USER)).rejects.toBe(failure)
    expect(logLines()).toEqual(['POST /api/fenik/run failed: network down'])
  })

  it('logs a thrown text (the shell refusing the URL) as it is', async () => {
    const { client: c } = client(() => {
      throw 'url not allowed on the configured scope: https://zolva.example/api/fenik/state'
    })
    await expect(c.getState(USER)).rejects.toBe('url not allowed on the configured scope: https://zolva.example/api/fenik/state')
    expect(logLines()).toEqual([
      'GET /api/fenik/state failed: url not allowed on the configured scope: https://zolva.example/api/fenik/state',
    ])
  })
})

describe('results', () => {
  it('logs each answered request with its status and whole milliseconds', async () => {
    const clock = vi.spyOn(performance, 'now')
    clock.mockReturnValueOnce(1000).mockReturnValueOnce(1012.4).mockReturnValueOnce(2000).mockReturnValueOnce(2000.6)
    const { client: c } = client((call) => (call.method === 'GET' ? json(STATE) : json({ error: 'gone' }, { status: 404 })))
    await c.getState(USER)
    await c.ack(USER, 'r/1').catch(() => undefined)
    expect(logLines()).toEqual(['GET /api/fenik/state -> 200 in 12 ms', 'POST /api/fenik/reminders/r%2F1/ack -> 404 in 1 ms'])
  })

  it('decide returns the response with its profile normalised, null when it has none', async () => {
    const answers = [{ ok: true, profile: { xp: 95, extra: 1 } }, { ok: true }, { ok: true, profile: 'level 3' }]
    const { client: c } = client(() => json(answers.shift()))
    const first = await c.decide(USER, 'e1', { decision: 'take' })
    expect(first.ok).toBe(true)
    expect(first.profile).toMatchObject({ xp: 95, level: 3, next_level_xp: 180, locale: 'en', extra: 1 })
    expect((await c.decide(USER, 'e2', { decision: 'take' })).profile).toBeNull()
    expect((await c.decide(USER, 'e3', { decision: 'take' })).profile).toBeNull()
  })

  // Read as the state's profile is, a field of the wrong type absent; without
  // usable experience points the answer's profile counts as none.
  it.each([
    { name: 'an empty profile', profile: {}, read: null },
    { name: 'experience of the wrong type', profile: { xp: 'lots', level: 4 }, read: null },
    { name: 'experience as an object', profile: { xp: { n: 95 }, level: 3 }, read: null },
    { name: 'a level without experience', profile: { level: 3, next_level_xp: 180 }, read: null },
    { name: 'negative experience', profile: { xp: -5, level: 2 }, read: null },
    { name: 'experience as text', profile: { xp: '95' }, read: { xp: 95, level: 3, next_level_xp: 180 } },
    { name: 'a level of the wrong type', profile: { xp: 185, level: 'four' }, read: { xp: 185, level: 4, next_level_xp: 320 } },
    { name: 'experience and a level', profile: { xp: 0, level: 2 }, read: { xp: 0, level: 2, next_level_xp: 80 } },
  ])('decide reads a profile with $name as the state reads one', async ({ profile, read }) => {
    const { client: c } = client(() => json({ ok: true, profile }))
    const answer = await c.decide(USER, 'e1', { decision: 'take' })
    if (read === null) expect(answer.profile).toBeNull()
    else expect(answer.profile).toMatchObject(read)
  })

  it('patchSettings takes the profile from the response, else the response itself', async () => {
    const answers = [{ profile: { xp: 20 } }, { xp: 80, settings: { max_per_day: 4 } }]
    const { api, client: c } = client(() => json(answers.shift()))
    expect(await c.patchSettings(USER, { max_per_day: 4 })).toMatchObject({ level: 2 })
    expect(await c.patchSettings(USER, { max_per_day: 4 })).toMatchObject({ level: 3, settings: { max_per_day: 4 } })
    expect(api.calls[0]).toMatchObject({ method: 'PATCH', path: '/api/fenik/profile', body: { settings: { max_per_day: 4 } } })
  })

  it('run returns the response; device returns the profile as sent, or null', async () => {
    const answers = [{ find: 2 }, { profile: { raw: true } }, { ok: true }]
    const { client: c } = client(() => json(answers.shift()))
    expect(await c.run(USER)).toEqual({ find: 2 })
    const info = { platform: 'macos', app_version: 'web', os_version: 'unknown', device_id: 'd', locale: 'en', push_token: null } as const
    expect(await c.device(USER, info)).toEqual({ raw: true })
    expect(await c.device(USER, info)).toBeNull()
  })
})

describe('httpFetch', () => {
  it("outside the shell is the browser's fetch", async () => {
    const api = fakeApi(() => json({ a: 1 }))
    vi.stubGlobal('fetch', api.fetch)
    const response = await httpFetch(`${BASE}/x`, { method: 'POST', body: '{}' })
    expect(await response.json()).toEqual({ a: 1 })
    expect(api.paths()).toEqual(['POST /x'])
  })

  it("inside the shell goes through the shell's HTTP component", async () => {
    const api = fakeApi(() => json(STATE, { headers: { ETag: '"t"' } }))
    const shell = installFakeShell({ ...shellHttpCommands(api), app_log: () => null })
    const c = createApiClient(BASE, async () => 'tok')
    const state = await c.getState(USER)
    expect(state.events.map((e) => e.id)).toEqual(['e1'])
    expect(shell.namesCalled().filter((n) => n.startsWith('plugin:http|'))).toEqual([
      'plugin:http|fetch',
      'plugin:http|fetch_send',
      'plugin:http|fetch_read_body',
    ])
    expect(api.calls[0]!.headers.get('Authorization')).toBe('Bearer tok')
  })
})
