// The stand-in's API as the page and a careful client see it: validation,
// entity tags, the effect of each write, CORS, and what tests can ask of it.

import { request as httpRequest } from 'node:http'
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { startStandIn, type StandIn } from './stand-in'

let standIn: StandIn
let token: string

beforeAll(async () => {
  standIn = await startStandIn(['--quiet'])
  // Once: the auth service limits the codes it sends an address in an hour.
  token = (await standIn.signIn()).access_token
})

afterAll(async () => {
  await standIn?.close()
})

beforeEach(async () => {
  await standIn.control('POST', 'reset')
})

interface StateDocument {
  profile: { xp: number; level: number; next_level_xp: number; device: unknown; settings: Record<string, unknown> }
  events: { id: string; kind: string; seen_at: string | null }[]
  reminders: { id: string; acked_at: string | null }[]
  stats: { pending: number; taken: number; passed: number; snoozed: number }
  generated_at: string
}

async function state(): Promise<StateDocument> {
  return (await (await standIn.api('/state', token)).json()) as StateDocument
}

function post(path: string, body?: unknown): Promise<Response> {
  return standIn.api(path, token, { method: 'POST', body: body === undefined ? undefined : JSON.stringify(body) })
}

describe('request validation', () => {
  const cases: { name: string; path: string; method?: string; body: unknown; error: string }[] = [
    { name: 'decision: not an object', path: '/events/ev-1041/decision', body: ['take'], error: 'Body must be a JSON object' },
    { name: 'decision: missing', path: '/events/ev-1041/decision', body: {}, error: 'decision is required' },
    { name: 'decision: wrong type', path: '/events/ev-1041/decision', body: { decision: 1 }, error: 'decision must be a string' },
    { name: 'decision: unknown', path: '/events/ev-1041/decision', body: { decision: 'maybe' }, error: 'Unknown decision: maybe' },
    { name: 'snooze without hours', path: '/events/ev-1041/decision', body: { decision: 'snooze' }, error: 'snooze_hours is required for a snooze' },
    { name: 'snooze of 0 hours', path: '/events/ev-1041/decision', body: { decision: 'snooze', snooze_hours: 0 }, error: 'snooze_hours must be between 1 and 336' },
    { name: 'snooze of 337 hours', path: '/events/ev-1041/decision', body: { decision: 'snooze', snooze_hours: 337 }, error: 'snooze_hours must be between 1 and 336' },
    { name: 'snooze of 1.5 hours', path: '/events/ev-1041/decision', body: { decision: 'snooze', snooze_hours: 1.5 }, error: 'snooze_hours must be a whole number' },
    { name: 'snooze hours as text', path: '/events/ev-1041/decision', body: { decision: 'snooze', snooze_hours: '3' }, error: 'snooze_hours must be a whole number' },
    { name: 'hours with a take', path: '/events/ev-1041/decision', body: { decision: 'take', snooze_hours: 3 }, error: 'snooze_hours is only allowed with decision snooze' },
    { name: 'seen: no ids', path: '/events/seen', body: {}, error: 'ids is required' },
    { name: 'seen: ids not a list', path: '/events/seen', body: { ids: 'ev-1041' }, error: 'ids must be a list' },
    { name: 'seen: empty list', path: '/events/seen', body: { ids: [] }, error: 'ids must not be empty' },
    { name: 'seen: 201 ids', path: '/events/seen', body: { ids: Array.from({ length: 201 }, (_, i) => `e${i}`) }, error: 'ids must hold at most 200 entries' },
    { name: 'seen: a number among the ids', path: '/events/seen', body: { ids: ['ev-1041', 3] }, error: 'ids must be non-empty strings' },
    { name: 'ack with a body', path: '/reminders/rm-501/ack', body: { now: true }, error: 'This request takes no body' },
    { name: 'run with a body', path: '/run', body: [1], error: 'This request takes no body' },
    { name: 'device: missing id', path: '/device', body: { platform: 'macos', app_version: 'web', os_version: 'unknown', locale: 'en' }, error: 'device_id is required' },
    { name: 'device: locale of three letters', path: '/device', body: { platform: 'macos', app_version: 'web', os_version: 'x', device_id: 'd', locale: 'eng' }, error: 'locale has an invalid format' },
    { name: 'device: push token a number', path: '/device', body: { platform: 'macos', app_version: 'web', os_version: 'x', device_id: 'd', locale: 'en', push_token: 5 }, error: 'push_token must be a string or null' },
    { name: 'profile: no settings', path: '/profile', method: 'PATCH', body: {}, error: 'settings must be a JSON object' },
    { name: 'profile: unknown setting', path: '/profile', method: 'PATCH', body: { settings: { volume: 3 } }, error: 'Unknown setting: volume' },
    { name: 'profile: bad quiet hours', path: '/profile', method: 'PATCH', body: { settings: { quiet_hours: { start: '10pm', end: '07:00' } } }, error: 'settings.quiet_hours.start must be a clock time like 22:00' },
    // Names that every object has are settings no more than any other.
    ...['constructor', 'toString', 'hasOwnProperty', '__proto__'].map((name) => ({
      name: `profile: a setting named ${name}`,
      path: '/profile',
      method: 'PATCH',
      body: JSON.parse(`{"settings":{"${name}":1}}`) as unknown,
      error: `Unknown setting: ${name}`,
    })),
  ]

  it.each(cases)('$name gives 400 "$error"', async ({ path, method = 'POST', body, error }) => {
    const response = await standIn.api(path, token, { method, body: JSON.stringify(body) })
    expect(response.status).toBe(400)
    expect(response.headers.get('content-type')).toMatch(/^application\/json/)
    expect(await response.json()).toEqual({ error })
  })

  it('refuses a body that is not JSON, not declared as JSON, or too large', async () => {
    const broken = await standIn.api('/events/ev-1041/decision', token, { method: 'POST', body: '{"decision":' })
    expect([broken.status, await broken.json()]).toEqual([400, { error: 'Body is not valid JSON' }])
    const text = await standIn.api('/events/ev-1041/decision', token, {
      method: 'POST',
      body: 'decision=take',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    })
    expect([text.status, await text.json()]).toEqual([415, { error: 'Content-Type must be application/json' }])
    const large = await post('/events/seen', { ids: ['x'], padding: 'x'.repeat(70_000) })
    expect(large.status).toBe(413)
  })

  it('accepts an acknowledgement with no body or an empty object', async () => {
    expect((await post('/reminders/rm-501/ack')).status).toBe(200)
    expect((await post('/reminders/rm-502/ack', {})).status).toBe(200)
  })
})

describe('access', () => {
  it.each([
    { name: 'no token', headers: {} as Record<string, string>, error: 'Missing bearer token' },
    { name: 'a token it never issued', headers: { Authorization: 'Bearer a.b.c' }, error: 'Invalid or expired token' },
  ])('with $name answers 401', async ({ headers, error }) => {
    const response = await standIn.fetch('/api/fenik/state', { headers })
    expect([response.status, await response.json()]).toEqual([401, { error }])
  })

  it('answers 404 for an unknown path and 405 for a wrong method', async () => {
    const unknown = await standIn.api('/nothing', token)
    expect([unknown.status, await unknown.json()]).toEqual([404, { error: 'Not found' }])
    const wrong = await standIn.api('/state', token, { method: 'POST', body: '{}' })
    expect(wrong.status).toBe(405)
    expect(wrong.headers.get('allow')).toBe('GET')
  })
})

describe('the state document', () => {
  it('is the fixture: finds with lots, awards, competitors, and deadlines inside and beyond 48 hours', async () => {
    const document = await state()
    const finds = document.events.filter((e) => e.kind === 'find')
    expect(finds.map((e) => e.id)).toContain('ev/EE/2025-0118')
    expect(document.events.some((e) => e.kind === 'award')).toBe(true)
    expect(document.events.some((e) => e.kind === 'competitor')).toBe(true)
    expect(document.stats.pending).toBe(finds.length)
    const dueIn = (document.reminders as unknown as { due_at: string }[]).map((r) => Date.parse(r.due_at) - Date.now())
    expect(dueIn.some((ms) => ms < 48 * 3_600_000)).toBe(true)
    expect(dueIn.some((ms) => ms > 48 * 3_600_000)).toBe(true)
    expect(document.profile).toMatchObject({ xp: 85, level: 3, next_level_xp: 180 })
  })

  it('answers a matching If-None-Match with 304 and no body, and a changed state with a new tag', async () => {
    const first = await standIn.api('/state', token)
    const etag = first.headers.get('etag')!
    expect(etag).toMatch(/^W\/".+"$/)
    expect(first.headers.get('cache-control')).toContain('no-store')

    const again = await standIn.api('/state', token, { headers: { 'If-None-Match': etag } })
    expect(again.status).toBe(304)
    expect(await again.text()).toBe('')
    expect(again.headers.get('etag')).toBe(etag)

    const strong = await standIn.api('/state', token, { headers: { 'If-None-Match': etag.slice(2) } })
    expect(strong.status).toBe(304)
    const other = await standIn.api('/state', token, { headers: { 'If-None-Match': 'W/"other"' } })
    expect(other.status).toBe(200)

    await post('/events/ev-1041/decision', { decision: 'take' })
    const changed = await standIn.api('/state', token, { headers: { 'If-None-Match': etag } })
    expect(changed.status).toBe(200)
    expect(changed.headers.get('etag')).not.toBe(etag)
  })

  it('keeps its tag when the same device registers again', async () => {
    const device = { platform: 'macos', app_version: 'web', os_version: 'unknown', device_id: 'd1', locale: 'en', push_token: null }
    await post('/device', device)
    const etag = (await standIn.api('/state', token)).headers.get('etag')!
    await post('/device', device)
    expect((await standIn.api('/state', token, { headers: { 'If-None-Match': etag } })).status).toBe(304)
  })
})

describe('writes', () => {
  it('a take removes the find, counts it and awards 10 XP; a second one is a 409', async () => {
    const before = await state()
    const response = await post('/events/ev%2FEE%2F2025-0118/decision', { decision: 'take' })
    expect(response.status).toBe(200)
    const body = (await response.json()) as { profile: { xp: number }; event: { id: string; decision: string } }
    expect(body.event).toMatchObject({ id: 'ev/EE/2025-0118', decision: 'take' })
    expect(body.profile.xp).toBe(95)
    const after = await state()
    expect(after.events.map((e) => e.id)).not.toContain('ev/EE/2025-0118')
    expect(after.stats).toEqual({ ...before.stats, pending: before.stats.pending - 1, taken: before.stats.taken + 1 })

    const twice = await post('/events/ev%2FEE%2F2025-0118/decision', { decision: 'pass' })
    expect([twice.status, await twice.json()]).toEqual([409, { error: 'Event already decided' }])
  })

  it('a snooze of a find snoozed before earns nothing but still counts', async () => {
    const response = await post('/events/ev-0903/decision', { decision: 'snooze', snooze_hours: 24 })
    const body = (await response.json()) as { profile: { xp: number }; event: { snoozed_until: string } }
    expect(body.profile.xp).toBe(85)
    expect(Date.parse(body.event.snoozed_until) - Date.now()).toBeGreaterThan(23 * 3_600_000)
    expect((await state()).stats.snoozed).toBe(6)
  })

  it('refuses decisions on unknown events and on events that are not finds', async () => {
    const unknown = await post('/events/nope/decision', { decision: 'take' })
    expect([unknown.status, await unknown.json()]).toEqual([404, { error: 'Event not found' }])
    const award = await post('/events/ev-aw-12/decision', { decision: 'take' })
    expect([award.status, await award.json()]).toEqual([400, { error: 'Only finds take a decision' }])
  })

  it('marks events seen, acknowledges reminders and runs searches', async () => {
    expect(await (await post('/events/seen', { ids: ['ev-1041', 'ev-aw-12', 'unknown'] })).json()).toEqual({ ok: true, marked: 2 })
    expect((await post('/reminders/rm-501/ack')).status).toBe(200)
    const gone = await post('/reminders/rm-404/ack')
    expect([gone.status, await gone.json()]).toEqual([404, { error: 'Reminder not found' }])
    const run = (await (await post('/run')).json()) as { find: number }
    expect(run.find).toBe(2)

    const document = await state()
    expect(document.events.find((e) => e.id === 'ev-1041')!.seen_at).not.toBeNull()
    expect(document.reminders.find((r) => r.id === 'rm-501')!.acked_at).not.toBeNull()
    expect(document.events.filter((e) => e.id.startsWith('ev-run-'))).toHaveLength(2)
  })

  it('registers the device and changes settings', async () => {
    const device = { platform: 'macos', app_version: '1.0.0', os_version: '14.5', device_id: 'd1', locale: 'lv', push_token: null }
    const registered = (await (await post('/device', device)).json()) as { profile: { device: Record<string, unknown> } }
    expect(registered.profile.device).toMatchObject(device)
    const patched = await standIn.api('/profile', token, { method: 'PATCH', body: JSON.stringify({ settings: { max_per_day: 4 } }) })
    expect(((await patched.json()) as { profile: { settings: unknown } }).profile.settings).toMatchObject({ max_per_day: 4, min_fit: 55 })
  })

  it('keeps each account to itself', async () => {
    await post('/events/ev-1041/decision', { decision: 'take' })
    const other = (await standIn.signIn('test@zolva.example')).access_token
    const theirs = (await (await standIn.api('/state', other)).json()) as StateDocument
    expect(theirs.events.map((e) => e.id)).toContain('ev-1041')
  })
})

describe('CORS', () => {
  it.each(['app://localhost', 'http://127.0.0.1:5173', 'http://localhost:4000'])('admits %s', async (origin) => {
    const preflight = await standIn.fetch('/api/fenik/state', {
      method: 'OPTIONS',
      headers: { Origin: origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization, if-none-match, x-supabase-client-platform' },
    })
    expect(preflight.status).toBe(204)
    expect(preflight.headers.get('access-control-allow-origin')).toBe(origin)
    expect(preflight.headers.get('access-control-allow-headers')).toContain('if-none-match')
    expect(preflight.headers.get('access-control-allow-headers')).toContain('apikey')
    expect(preflight.headers.get('access-control-allow-headers')).toContain('x-supabase-client-platform')
    expect(preflight.headers.get('access-control-allow-methods')).toContain('PATCH')

    const response = await standIn.api('/state', token, { headers: { Origin: origin } })
    expect(response.headers.get('access-control-allow-origin')).toBe(origin)
    expect(response.headers.get('access-control-expose-headers')).toContain('ETag')
  })

  it.each(['https://evil.example', 'http://127.0.0.2:80', 'app://other', 'null'])('gives %s nothing to read', async (origin) => {
    const preflight = await standIn.fetch('/api/fenik/state', {
      method: 'OPTIONS',
      headers: { Origin: origin, 'Access-Control-Request-Method': 'GET' },
    })
    expect(preflight.headers.get('access-control-allow-origin')).toBeNull()
    const response = await standIn.api('/state', token, { headers: { Origin: origin } })
    expect(response.headers.get('access-control-allow-origin')).toBeNull()
  })
})

describe('control', () => {
  it('fails the next requests under a path with a status, then answers again', async () => {
    expect((await standIn.control('POST', 'fail', { status: 503, count: 2, path: '/api/fenik/state' })).status).toBe(200)
    const first = await standIn.api('/state', token)
    expect([first.status, await first.json()]).toEqual([503, { error: 'Injected failure (503)' }])
    expect((await post('/run')).status).toBe(200)
    expect((await standIn.api('/state', token)).status).toBe(503)
    expect((await standIn.api('/state', token)).status).toBe(200)
  })

  it('delays the next request', async () => {
    await standIn.control('POST', 'delay', { ms: 300, count: 1 })
    const started = Date.now()
    await standIn.api('/state', token)
    const delayed = Date.now() - started
    const again = Date.now()
    await standIn.api('/state', token)
    expect(delayed).toBeGreaterThanOrEqual(300)
    expect(Date.now() - again).toBeLessThan(delayed)
  })

  it('delays only the requests under a path', async () => {
    await standIn.control('POST', 'delay', { ms: 300, path: '/api/fenik/run' })
    const started = Date.now()
    await standIn.api('/state', token)
    const quick = Date.now() - started
    const posted = Date.now()
    await post('/run')
    expect(Date.now() - posted).toBeGreaterThanOrEqual(300)
    expect(quick).toBeLessThan(300)
  })

  it('answers the headers of the next request under a path and then nothing, until the client gives up', async () => {
    await standIn.control('POST', 'hang', { path: '/api/fenik/state' })
    const giveUp = new AbortController()
    const hung = await standIn.api('/state', token, { signal: giveUp.signal })
    expect(hung.status).toBe(200)
    const body = hung.text().then(
      () => 'came',
      () => 'given up',
    )
    // The next request is answered whole, and still nothing of the first.
    await state()
    expect(await Promise.race([body, Promise.resolve('nothing yet')])).toBe('nothing yet')
    giveUp.abort()
    expect(await body).toBe('given up')
  })

  it('holds the next request under a path, lists it while it waits, and answers it once released', async () => {
    expect((await standIn.control('POST', 'hold', { path: '/api/fenik/state' })).status).toBe(200)
    let answered = false
    const first = standIn.api('/state', token).then((response) => {
      answered = true
      return response.status
    })
    await vi.waitFor(async () => expect(await standIn.held()).toEqual([{ method: 'GET', path: '/api/fenik/state' }]), {
      timeout: 30_000,
    })
    // Others go on meanwhile, the next state request among them.
    expect((await post('/run')).status).toBe(200)
    expect((await standIn.api('/state', token)).status).toBe(200)
    expect(answered).toBe(false)
    const release = await standIn.control('POST', 'release', { path: '/api/fenik/run' })
    expect(await release.json()).toEqual({ released: 0 })
    expect(await standIn.held()).toHaveLength(1)

    // The release answers once the held request has its answer.
    const before = (await standIn.journal()).length
    expect(await (await standIn.control('POST', 'release', {})).json()).toEqual({ released: 1 })
    expect((await standIn.journal()).slice(before)).toEqual([
      { method: 'GET', path: '/api/fenik/state', status: 200, conditional: false },
    ])
    expect(await first).toBe(200)
    expect(await standIn.held()).toEqual([])
  })

  it('lets held requests go at a reset', async () => {
    expect((await standIn.control('POST', 'hold', { count: 2 })).status).toBe(200)
    const first = standIn.api('/state', token)
    await vi.waitFor(async () => expect(await standIn.held()).toHaveLength(1), { timeout: 30_000 })
    await standIn.control('POST', 'reset')
    expect((await first).status).toBe(200)
    // The hold of a second request went with the reset.
    expect((await standIn.api('/state', token)).status).toBe(200)
  })

  it('answers every account with one entity tag when told, and 304 to it whoever asks', async () => {
    expect((await standIn.control('POST', 'entity-tag', { tag: 'W/"v2"' })).status).toBe(200)
    const first = await standIn.api('/state', token)
    expect(first.headers.get('ETag')).toBe('W/"v2"')
    const other = (await standIn.signIn('test@zolva.example')).access_token
    expect((await standIn.api('/state', other, { headers: { 'If-None-Match': 'W/"v2"' } })).status).toBe(304)
    expect((await standIn.control('POST', 'entity-tag', { tag: null })).status).toBe(200)
    expect((await standIn.api('/state', token)).headers.get('ETag')).not.toBe('W/"v2"')
  })

  it('answers the state with a body given as it is, for the next count requests or until told to stop', async () => {
    const odd = { events: [{ id: 'same' }, { id: 'same' }] }
    expect((await standIn.control('POST', 'state-body', { body: odd, count: 2 })).status).toBe(200)
    for (let i = 0; i < 2; i++) {
      const answer = await standIn.api('/state', token)
      expect([answer.status, answer.headers.get('ETag'), await answer.json()]).toEqual([200, null, odd])
    }
    expect((await state()).events.length).toBeGreaterThan(2)

    expect((await standIn.control('POST', 'state-body', { body: null })).status).toBe(200)
    for (let i = 0; i < 3; i++) expect(await (await standIn.api('/state', token)).text()).toBe('null')
    expect((await standIn.control('POST', 'state-body', { count: 0 })).status).toBe(200)
    expect((await state()).profile).toBeDefined()
  })

  it('lists the requests it answered', async () => {
    await standIn.control('POST', 'reset')
    await standIn.api('/state', token)
    await standIn.api('/state', token, { headers: { 'If-None-Match': 'W/"x"' } })
    const { requests } = (await (await standIn.control('GET', 'requests')).json()) as { requests: unknown[] }
    expect(requests).toEqual([
      { method: 'GET', path: '/api/fenik/state', status: 200, conditional: false },
      { method: 'GET', path: '/api/fenik/state', status: 200, conditional: true },
    ])
  })

  it('replaces the state of an account', async () => {
    const replaced = await standIn.control('PUT', 'state', { email: 'demo@zolva.example', state: { profile: { xp: 500 }, events: [] } })
    expect(replaced.status).toBe(200)
    expect((await state()).profile).toMatchObject({ xp: 500, level: 6 })
  })

  it('gives an account a state of many unseen finds, lots of one tender side by side, and a document the state PUT takes', async () => {
    const made = await standIn.control('POST', 'many-finds', { email: 'demo@zolva.example', count: 2500 })
    expect(made.status).toBe(200)
    const document = await state()
    type Find = StateDocument['events'][number] & { tender: { id: string } }
    const finds = document.events.filter((event) => event.kind === 'find') as Find[]
    expect(finds).toHaveLength(2500)
    expect(new Set(finds.map((event) => event.id)).size).toBe(2500)
    expect(finds.every((event) => event.seen_at === null)).toBe(true)
    expect(finds.slice(0, 4).map((event) => event.tender.id)).toEqual(['MF-0_1', 'MF-0_2', 'MF-0_3', 'MF-1'])
    expect(document.events.filter((event) => event.kind !== 'find').length).toBeGreaterThan(0)
    expect(document.stats.pending).toBe(2500)
    // Every generated field passes the checks of a state sent by a test.
    const small = { ...document, events: document.events.slice(0, 50) }
    expect((await standIn.control('PUT', 'state', { email: 'demo@zolva.example', state: small })).status).toBe(200)
  })

  it.each([
    { path: 'many-finds', body: { email: 'demo@zolva.example', count: 0 }, error: 'count must be a whole number between 1 and 20000' },
    { path: 'fail', body: { status: 200 }, error: 'status must be a whole number between 400 and 599' },
    { path: 'fail', body: { status: 500, path: 'api' }, error: 'path must start with /' },
    { path: 'fail', body: { status: 503, cnt: 2 }, error: 'Unknown field: cnt' },
    { path: 'delay', body: { ms: -1 }, error: 'ms must be a whole number between 0 and 60000' },
    { path: 'delay', body: { ms: 10, path: 'auth' }, error: 'path must start with /' },
    { path: 'hang', body: { count: 0 }, error: 'count must be a whole number between 1 and 1000' },
    { path: 'hang', body: { path: 'auth' }, error: 'path must start with /' },
    { path: 'hold', body: { count: 1001 }, error: 'count must be a whole number between 1 and 1000' },
    { path: 'hold', body: { path: 'api' }, error: 'path must start with /' },
    { path: 'release', body: { count: 1 }, error: 'Unknown field: count' },
    { path: 'omit-user', body: { count: -1 }, error: 'count must be a whole number between 0 and 1000' },
    { path: 'entity-tag', body: { tag: 2 }, error: 'tag must be a string or null' },
    { path: 'state-body', body: { count: 2 }, error: 'body is required' },
    { path: 'state-body', body: { body: {}, count: -1 }, error: 'count must be a whole number between 0 and 1000' },
    { path: 'rotate-tokens', body: { refresh: 'yes' }, error: 'refresh must be a boolean' },
    { path: 'accounts', body: { email: 'new@zolva.example', name: { first: 'A' } }, error: 'name must be a string or null' },
    { path: 'reset', body: { all: true }, error: 'This request takes no body' },
  ])('refuses $path with $body', async ({ path, body, error }) => {
    const response = await standIn.control('POST', path, body)
    expect([response.status, await response.json()]).toEqual([400, { error }])
  })

  const find = { id: 'ev-1', kind: 'find', title: 'Roads', decision: null, snooze_count: 0 }
  it.each([
    { name: 'a null event', state: { events: [null] }, error: 'state.events[0] must be a JSON object' },
    { name: 'an event without an id', state: { events: [{ kind: 'find' }] }, error: 'state.events[0].id is required' },
    { name: 'an event of no known kind', state: { events: [{ id: 'e', kind: 'news' }] }, error: 'state.events[0].kind must be one of find, award, competitor' },
    { name: 'an unknown decision', state: { events: [{ ...find, decision: 'maybe' }] }, error: 'state.events[0].decision must be one of take, pass, snooze, or null' },
    { name: 'a snooze count as text', state: { events: [{ ...find, snooze_count: '1' }] }, error: 'state.events[0].snooze_count must be a whole number between 0 and 1000000' },
    { name: 'a time that is not one', state: { events: [{ ...find, seen_at: 'yesterday' }] }, error: 'state.events[0].seen_at must be an ISO time or null' },
    { name: 'one id twice', state: { events: [find, { ...find }] }, error: 'state.events[1].id repeats ev-1' },
    { name: 'events that are no list', state: { events: null }, error: 'state.events must be a list' },
    { name: 'a reminder without due_at', state: { reminders: [{ id: 'r' }] }, error: 'state.reminders[0].due_at is required' },
    { name: 'a null reminder', state: { reminders: [null] }, error: 'state.reminders[0] must be a JSON object' },
    { name: 'XP as text', state: { profile: { xp: '500' } }, error: 'state.profile.xp must be a whole number between 0 and 1000000000' },
    { name: 'markets that are no country codes', state: { profile: { markets: ['Latvia'] } }, error: 'state.profile.markets[0] must be a two-letter country code' },
    { name: 'an unknown setting', state: { profile: { settings: { constructor: 1 } } }, error: 'Unknown setting: constructor' },
    { name: 'a count below zero', state: { stats: { taken: -1 } }, error: 'state.stats.taken must be a whole number between 0 and 1000000000' },
    { name: 'an unknown field', state: { evnets: [] }, error: 'Unknown field: state.evnets' },
    { name: 'a field every object has', state: JSON.parse('{"__proto__":{}}') as unknown, error: 'Unknown field: state.__proto__' },
  ])('refuses a state with $name and keeps the account working', async ({ state: document, error }) => {
    const response = await standIn.control('PUT', 'state', { email: 'demo@zolva.example', state: document })
    expect([response.status, await response.json()]).toEqual([400, { error }])
    expect((await standIn.api('/state', token)).status).toBe(200)
    expect((await post('/reminders/rm-501/ack')).status).toBe(200)
  })

  it('takes back the document it sent', async () => {
    const document = await state()
    const replaced = await standIn.control('PUT', 'state', { email: 'demo@zolva.example', state: document })
    expect(replaced.status).toBe(200)
    const again = await state()
    expect({ ...again, generated_at: undefined }).toEqual({ ...document, generated_at: undefined })
  })
})

// A request as a web page could have its browser send it: whatever content
// type a form or a plain fetch may use without asking, and any Host name, as
// after a DNS rebinding. Node's fetch would not send a Host of our choosing.
function rawControl(path: string, headers: Record<string, string>, body: string): Promise<{ status: number; body: unknown }> {
  const { hostname, port } = new URL(standIn.origin)
  return new Promise((resolve, reject) => {
    const request = httpRequest({ hostname, port, path: `/__control/${path}`, method: 'POST', headers }, (response) => {
      let text = ''
      response.setEncoding('utf8')
      response.on('data', (chunk: string) => (text += chunk))
      response.on('end', () => resolve({ status: response.statusCode ?? 0, body: text === '' ? undefined : JSON.parse(text) }))
    })
    request.on('error', reject)
    request.end(body)
  })
}

describe('control requests a web page could forge', () => {
  const port = () => new URL(standIn.origin).port

  // A reset would clear this failure: while it stays, the request did nothing.
  beforeEach(async () => {
    await standIn.control('POST', 'fail', { status: 503, count: 1, path: '/api/fenik/state' })
  })

  it.each([
    { name: 'text/plain', headers: { 'Content-Type': 'text/plain', Origin: 'https://evil.example' } },
    { name: 'a form', headers: { 'Content-Type': 'application/x-www-form-urlencoded' } },
    { name: 'no content type', headers: {} as Record<string, string> },
    { name: 'a JSON look-alike', headers: { 'Content-Type': 'application/jsonp' } },
  ])('are refused with $name, and take no effect', async ({ headers }) => {
    const response = await rawControl('reset', { Host: `127.0.0.1:${port()}`, ...headers }, '')
    expect(response).toEqual({ status: 415, body: { error: 'Control requests must be sent as application/json' } })
    expect((await standIn.api('/state', token)).status).toBe(503)
  })

  it.each(['evil.example', 'evil.example:8787', '127.0.0.1.evil.example', 'localhost.evil.example'])('are refused for the host name %j', async (host) => {
    const response = await rawControl('reset', { Host: host, 'Content-Type': 'application/json' }, '')
    expect(response).toEqual({ status: 403, body: { error: 'Control requests must be addressed to a loopback host' } })
    expect((await standIn.api('/state', token)).status).toBe(503)
  })

  it.each(['localhost', '127.0.0.1', '[::1]'])('are taken for the loopback host %s', async (name) => {
    const response = await rawControl('reset', { Host: `${name}:${port()}`, 'Content-Type': 'application/json; charset=utf-8' }, '')
    expect(response).toEqual({ status: 200, body: { ok: true } })
    expect((await standIn.api('/state', token)).status).toBe(200)
  })
})
