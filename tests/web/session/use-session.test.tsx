// The session hook with the real auth client, over a fake shell whose fetch
// reaches no auth service: every network call of the client fails.

import type { ReactNode } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { SessionState } from '../../../frontend/session/session-state'
import { AUTH_STORAGE_KEY } from '../../../frontend/session/storage-key'
import { installFakeShell, removeFakeShell, settle, tokenFileCommands, type FakeShell } from '../fake-shell'

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined
}

const EMAIL = 'ilze@ozols.lv'
const USER = 'u1'

// An access token the client can read the expiry of.
function jwt(expiresAt: number): string {
  const part = (value: object): string => btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_')
  return `${part({ alg: 'HS256', typ: 'JWT' })}.${part({ sub: 'u1', exp: expiresAt })}.c2ln`
}

function storedSession(): string {
  const expiresAt = Math.floor(Date.now() / 1000) + 3600
  return JSON.stringify({
    access_token: 'header.payload.signature',
    refresh_token: 'refresh-1',
    token_type: 'bearer',
    expires_in: 3600,
    expires_at: expiresAt,
    user: { id: USER, aud: 'authenticated', email: EMAIL, app_metadata: {}, user_metadata: {}, created_at: '' },
  })
}

let root: Root
let shell: FakeShell
let files: Map<string, string>
let deepLinks: unknown
let logged: string[]
let state: SessionState | undefined
// Every status the hook returned, in order.
let statuses: string[]

beforeEach(() => {
  // The hook's updates come from the auth client's own work, as in the page.
  globalThis.IS_REACT_ACT_ENVIRONMENT = false
  // Each test starts the page afresh: a new auth client and token storage.
  vi.resetModules()
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  logged = []
  vi.spyOn(console, 'log').mockImplementation((prefix: unknown, line: unknown) => {
    if (prefix === '[fenik]') logged.push(String(line))
  })
  files = new Map()
  deepLinks = null
  shell = installFakeShell({
    ...tokenFileCommands(files),
    app_log: () => null,
    show_popover_cmd: () => null,
    'plugin:deep-link|get_current': () => deepLinks,
    'plugin:event|listen': () => null,
    'plugin:event|unlisten': () => null,
  })
  root = createRoot(document.createElement('div'))
})

afterEach(() => {
  root.unmount()
  removeFakeShell()
  vi.restoreAllMocks()
})

// `before` runs once the page's modules are loaded, before the hook mounts.
async function mountHook(
  before: (session: typeof import('../../../frontend/session')) => void = () => undefined,
): Promise<typeof import('../../../frontend/session')> {
  const session = await import('../../../frontend/session')
  before(session)
  function Probe(): ReactNode {
    state = session.useSession()
    if (statuses.at(-1) !== state.status) statuses.push(state.status)
    return null
  }
  state = undefined
  statuses = []
  root.render(<Probe />)
  await vi.waitFor(() => expect(statuses[0]).toBe('loading'))
  return session
}

function commandsCalled(name: string): number {
  return shell.namesCalled().filter((n) => n === name).length
}

// The auth service behind the fake shell's fetch: its requests go to
// `answer`, the shell's commands still reach the shell.
function serveAuth(answer: (path: string, init: RequestInit) => Response | Promise<Response>): void {
  const shellFetch = globalThis.fetch
  vi.stubGlobal('fetch', (input: string, init: RequestInit = {}) => {
    const url = new URL(String(input), 'http://app.test')
    return url.pathname.includes('/auth/v1/') ? answer(url.pathname, init) : shellFetch(input, init)
  })
}

function sessionAnswer(fields: Record<string, unknown> = {}): Response {
  const { user: _, ...withoutUser } = JSON.parse(storedSession()) as Record<string, unknown>
  return Response.json({ ...withoutUser, ...fields })
}

describe('useSession', () => {
  it('without a stored session goes from "loading" to "signed-out"', async () => {
    await mountHook()
    await vi.waitFor(() => expect(statuses).toEqual(['loading', 'signed-out']))
    expect(logged).toContain('getSession: none')
    expect(logged).toContain('auth event INITIAL_SESSION: no session')
    expect(state!.session).toBeNull()
    expect(await state!.accessToken(USER)).toBeNull()
  })

  it('takes the session stored in the shell, and yields its access token', async () => {
    files.set(AUTH_STORAGE_KEY, storedSession())
    await mountHook()
    await vi.waitFor(() => expect(state!.status).toBe('signed-in'))
    expect(logged).toContain(`getSession: session for ${EMAIL}`)
    expect(state!.session?.user.email).toBe(EMAIL)
    expect(await state!.accessToken(USER)).toBe('header.payload.signature')
  })

  it("yields the access token only to a caller acting for the session's user", async () => {
    files.set(AUTH_STORAGE_KEY, storedSession())
    await mountHook()
    await vi.waitFor(() => expect(state!.status).toBe('signed-in'))
    expect(await state!.accessToken(state!.session!.user.id)).toBe('header.payload.signature')
    expect(await state!.accessToken('another-user')).toBeNull()
  })

  it("shows a start link's failure, and the popover after a link that signs in", async () => {
    deepLinks = ['https://elsewhere.example/', 'zolva-fenik://auth#error=access_denied&error_description=Email+link+is+invalid+or+has+expired']
    const session = await mountHook()
    await vi.waitFor(() => expect(state!.linkError).toBe('Email link is invalid or has expired'))
    await vi.waitFor(() => expect(commandsCalled('plugin:event|listen')).toBe(1))

    // A link that carries no session changes nothing.
    shell.dispatch('deep-link://new-url', ['zolva-fenik://auth#access_token=A'])
    await settle()
    expect(state!.linkError).toBe('Email link is invalid or has expired')

    const setSession = vi
      .spyOn(session.authClient(), 'setSession')
      .mockResolvedValue({ data: { session: null, user: null }, error: null } as never)
    shell.dispatch('deep-link://new-url', ['zolva-fenik://auth#access_token=A&refresh_token=R'])
    await vi.waitFor(() => expect(state!.linkError).toBeNull())
    expect(setSession).toHaveBeenCalledWith({ access_token: 'A', refresh_token: 'R' })
    await vi.waitFor(() => expect(commandsCalled('show_popover_cmd')).toBe(1))

    setSession.mockResolvedValue({ data: { session: null, user: null }, error: new Error('') } as never)
    shell.dispatch('deep-link://new-url', ['zolva-fenik://auth#access_token=A&refresh_token=R'])
    await vi.waitFor(() => expect(state!.linkError).toBe('Sign-in link failed'))
  })

  it('forgets a link refused while signed in once the status changes: the next gate starts without it', async () => {
    files.set(AUTH_STORAGE_KEY, storedSession())
    const session = await mountHook()
    await vi.waitFor(() => expect(state!.status).toBe('signed-in'))
    await vi.waitFor(() => expect(commandsCalled('plugin:event|listen')).toBe(1))
    shell.dispatch('deep-link://new-url', ['zolva-fenik://auth#error=access_denied&error_description=Link+already+used'])
    await vi.waitFor(() => expect(state!.linkError).toBe('Link already used'))

    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await session.endSession()
    await vi.waitFor(() => expect(state!.status).toBe('signed-out'))
    expect(state!.linkError).toBeNull()
    // A link refused at the gate is shown there.
    shell.dispatch('deep-link://new-url', ['zolva-fenik://auth#error=access_denied'])
    await vi.waitFor(() => expect(state!.linkError).toBe('access_denied'))
  })

  it.each([
    {
      name: 'asking the client for the session throws',
      before: (session: typeof import('../../../frontend/session')) =>
        void vi.spyOn(session.authClient(), 'getSession').mockRejectedValue(new Error('storage is gone')),
      logs: 'getSession threw: storage is gone',
      warns: null,
    },
    {
      name: 'asking the shell for the start links fails',
      before: () =>
        shell.commands.set('plugin:deep-link|get_current', () => {
          throw 'deep-link plugin not ready'
        }),
      logs: 'getSession: none',
      warns: ['deep-link getCurrent', 'deep-link plugin not ready'],
    },
  ])('goes on signed out when $name', async ({ before, logs, warns }) => {
    await mountHook(before)
    await vi.waitFor(() => expect(state!.status).toBe('signed-out'))
    expect(logged).toContain(logs)
    if (warns) expect(console.warn).toHaveBeenCalledWith(...warns)
    // Links opened later are still handled.
    await vi.waitFor(() => expect(commandsCalled('plugin:event|listen')).toBe(1))
  })

  it('stops listening for links when it unmounts', async () => {
    await mountHook()
    await vi.waitFor(() => expect(commandsCalled('plugin:event|listen')).toBe(1))
    root.unmount()
    await vi.waitFor(() => expect(commandsCalled('plugin:event|unlisten')).toBe(1))
    root = createRoot(document.createElement('div'))
  })
})

describe('a session without its user', () => {
  const BROKEN = 'The sign-in service did not answer properly. Try again in a moment.'

  it.each([
    { name: 'no user', fields: {} },
    { name: 'a user of null', fields: { user: null } },
    { name: 'a user without an id', fields: { user: { email: EMAIL } } },
  ])('from a verified code with $name is no session: nothing stored, the form says why', async ({ fields }) => {
    serveAuth(() => sessionAnswer(fields))
    const session = await mountHook()
    await vi.waitFor(() => expect(state!.status).toBe('signed-out'))
    const { friendlyAuthError } = await import('../../../frontend/session/friendly-auth-error')

    const thrown = await session.verifyCode(EMAIL, '123456').then(
      () => null,
      (err: unknown) => err,
    )
    expect(friendlyAuthError(thrown)).toBe(BROKEN)
    await settle()
    expect(statuses).toEqual(['loading', 'signed-out'])
    expect(commandsCalled('save_token')).toBe(0)
    expect(files.size).toBe(0)
    expect(logged).toContain('auth: /auth/v1/verify answered a session without its user')
  })

  it('from a sign-in link whose user the service does not name is a failed link', async () => {
    serveAuth((path) => (path.endsWith('/user') ? Response.json({ aud: 'authenticated' }) : Response.json({}, { status: 500 })))
    await mountHook()
    await vi.waitFor(() => expect(commandsCalled('plugin:event|listen')).toBe(1))
    shell.dispatch('deep-link://new-url', [`zolva-fenik://auth#access_token=${jwt(Math.floor(Date.now() / 1000) + 3600)}&refresh_token=R`])
    await vi.waitFor(() => expect(state!.linkError).toBe(BROKEN))
    expect(state!.status).toBe('signed-out')
    expect(files.size).toBe(0)
  })

  it('stored by an earlier version counts as none', async () => {
    const { user: _, ...withoutUser } = JSON.parse(storedSession()) as Record<string, unknown>
    files.set(AUTH_STORAGE_KEY, JSON.stringify(withoutUser))
    serveAuth(() => Response.json({}, { status: 503 }))
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await mountHook()
    await vi.waitFor(() => expect(state!.status).toBe('signed-out'))
    await settle()
    expect(statuses).toEqual(['loading', 'signed-out'])
    expect(state!.session).toBeNull()
  })
})

describe('endSession', () => {
  it('removes the stored session and signs out when the service cannot be reached', async () => {
    files.set(AUTH_STORAGE_KEY, storedSession())
    const session = await mountHook()
    await vi.waitFor(() => expect(state!.status).toBe('signed-in'))
    // The client reports the failed request on the console itself.
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined)

    await session.endSession()
    expect(errors).toHaveBeenCalledWith(expect.objectContaining({ message: expect.stringContaining('/auth/v1/logout') }))
    expect(files.has(AUTH_STORAGE_KEY)).toBe(false)
    await vi.waitFor(() => expect(state!.status).toBe('signed-out'))
    expect(logged).toContain('auth event SIGNED_OUT: no session')
    expect(await state!.accessToken(USER)).toBeNull()
  })

  it.each([
    { name: 'refuses with 500', status: 500 },
    { name: 'refuses with 503', status: 503 },
    { name: 'answers 401 to a token it no longer knows', status: 401 },
  ])('removes the stored session when the service $name', async ({ status }) => {
    files.set(AUTH_STORAGE_KEY, storedSession())
    serveAuth(() => Response.json({ msg: 'refused' }, { status }))
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const session = await mountHook()
    await vi.waitFor(() => expect(state!.status).toBe('signed-in'))

    await session.endSession()
    expect(files.has(AUTH_STORAGE_KEY)).toBe(false)
    await vi.waitFor(() => expect(state!.status).toBe('signed-out'))
  })

  it('removes the stored session before the service answers, and tells the service with the token it held', async () => {
    files.set(AUTH_STORAGE_KEY, storedSession())
    const logouts: { path: string; authorization: string | null; answer: () => void }[] = []
    serveAuth(
      (path, init) =>
        new Promise<Response>((resolve) => {
          const authorization = new Headers(init.headers).get('Authorization')
          logouts.push({ path, authorization, answer: () => resolve(Response.json({ msg: 'slow and broken' }, { status: 504 })) })
        }),
    )
    const session = await mountHook()
    await vi.waitFor(() => expect(state!.status).toBe('signed-in'))

    let ended = false
    void session.endSession().then(() => (ended = true))
    await vi.waitFor(() => expect(state!.status).toBe('signed-out'))
    expect(files.has(AUTH_STORAGE_KEY)).toBe(false)
    await vi.waitFor(() => expect(logouts).toHaveLength(1))
    expect(logouts[0]).toMatchObject({ path: '/auth/v1/logout', authorization: 'Bearer header.payload.signature' })
    expect(ended).toBe(false)

    logouts[0]!.answer()
    await vi.waitFor(() => expect(ended).toBe(true))
    expect(files.has(AUTH_STORAGE_KEY)).toBe(false)
    expect(state!.status).toBe('signed-out')
    expect(await state!.accessToken(USER)).toBeNull()
  })

  it('fails, and keeps the session, when the stored session cannot be removed', async () => {
    files.set(AUTH_STORAGE_KEY, storedSession())
    shell.commands.set('clear_token', () => {
      throw 'Permission denied (os error 13)'
    })
    const session = await mountHook()
    await vi.waitFor(() => expect(state!.status).toBe('signed-in'))

    await expect(session.endSession()).rejects.toThrow('the stored session could not be removed: Permission denied (os error 13)')
    await settle()
    expect(files.has(AUTH_STORAGE_KEY)).toBe(true)
    expect(state!.status).toBe('signed-in')
    expect(await state!.accessToken(USER)).toBe('header.payload.signature')
  })
})

describe('a token the maker\'s API refuses', () => {
  const STATE = { profile: { xp: 5 }, events: [{ id: 'e1' }], reminders: [], stats: { pending: 1 } }

  // The service's renewed session: new tokens, an hour by its clock.
  function renewedAnswer(): Response {
    return Response.json(JSON.parse(storedSession().replace('header.payload.signature', 'renewed.access.token').replace('refresh-1', 'refresh-2')))
  }

  // The maker's API, which knows only `good` tokens, and the auth service's
  // token endpoint answering with `renewal`; both behind the fake shell.
  async function refusingSetup(
    renewal: () => Response | Promise<Response>,
    good: string[] = ['renewed.access.token'],
    stored: string = storedSession(),
  ) {
    const { apiClient, setAccessTokenGetter } = await import('../../../frontend/core/api')
    const { fakeApi, json, shellHttpCommands } = await import('../fake-api')
    const api = fakeApi((call) => {
      const token = call.headers.get('Authorization')?.replace('Bearer ', '') ?? ''
      if (!good.includes(token)) return json({ error: 'Invalid or expired token' }, { status: 401 })
      if (call.path.endsWith('/state')) return json(STATE)
      if (call.path.endsWith('/decision')) return json({ profile: {} })
      return json({})
    })
    for (const [name, handler] of Object.entries(shellHttpCommands(api))) shell.commands.set(name, handler)
    const renewals: string[] = []
    serveAuth((path, init) => {
      if (!path.endsWith('/token')) return Response.json({}, { status: 404 })
      renewals.push((JSON.parse(String(init.body)) as { refresh_token: string }).refresh_token)
      return renewal()
    })
    files.set(AUTH_STORAGE_KEY, stored)
    await mountHook()
    await vi.waitFor(() => expect(state!.status).toBe('signed-in'))
    // The page's own client, with the session's getter installed as the
    // root installs it.
    setAccessTokenGetter((user, refused) => state!.accessToken(user, refused))
    const client = apiClient
    const tokensSent = (): string[] => api.calls.map((call) => call.headers.get('Authorization') ?? '')
    return { api, client, renewals, tokensSent }
  }

  afterEach(() => {
    vi.useRealTimers()
  })

  it('renews the session once on a 401, though this page\'s clock, a day behind the service\'s, says the token is good, and sends the request again', async () => {
    // A token that lasts an hour by the service's clock; the page's clock is
    // set back a day, so by it the token has a day and an hour left, while
    // the service has let it expire.
    const stored = storedSession()
    vi.useFakeTimers({ toFake: ['Date'], now: Date.now() - 24 * 3600 * 1000 })
    const { client, renewals, tokensSent } = await refusingSetup(renewedAnswer, undefined, stored)
    const got = await client.getState(USER)
    expect(got.events.map((e) => e.id)).toEqual(['e1'])
    expect(renewals).toEqual(['refresh-1'])
    expect(tokensSent()).toEqual(['Bearer header.payload.signature', 'Bearer renewed.access.token'])
    expect(JSON.parse(files.get(AUTH_STORAGE_KEY)!)).toMatchObject({ access_token: 'renewed.access.token' })
    expect(state!.status).toBe('signed-in')
  })

  it('shares one renewal between requests refused at once, and each goes again with the new token', async () => {
    let answer: () => void = () => undefined
    const { client, renewals, tokensSent } = await refusingSetup(
      () => new Promise<Response>((resolve) => (answer = () => resolve(renewedAnswer()))),
    )
    const requests = Promise.all([client.getState(USER), client.decide(USER, 'e1', { decision: 'take' }), client.seen(USER, ['e1'])])
    await vi.waitFor(() => expect(renewals).toHaveLength(1))
    await vi.waitFor(() => expect(tokensSent()).toHaveLength(3))
    answer()
    await requests
    expect(renewals).toEqual(['refresh-1'])
    expect(tokensSent().filter((t) => t === 'Bearer renewed.access.token')).toHaveLength(3)
    // A request refused later with the old token takes the renewed one.
    await expect(client.ack(USER, 'r1')).resolves.toBeUndefined()
    expect(renewals).toHaveLength(1)
  })

  it('ends the session when the service refuses the renewal: the stored session goes, and the request fails with 401', async () => {
    const { client, renewals, tokensSent } = await refusingSetup(() =>
      Response.json({ code: 'refresh_token_not_found', msg: 'Invalid Refresh Token: Refresh Token Not Found' }, { status: 400 }),
    )
    await expect(client.getState(USER)).rejects.toMatchObject({ status: 401 })
    expect(renewals).toEqual(['refresh-1'])
    expect(tokensSent()).toEqual(['Bearer header.payload.signature'])
    await vi.waitFor(() => expect(state!.status).toBe('signed-out'))
    expect(files.has(AUTH_STORAGE_KEY)).toBe(false)
    expect(logged).toContain('auth event SIGNED_OUT: no session')
    expect(logged).toContain('session refresh failed: Invalid Refresh Token: Refresh Token Not Found')
    expect(await state!.accessToken(USER)).toBeNull()
  })

  it('fails with 401 after a renewed token is refused too, and renews no more than once', async () => {
    const { client, renewals, tokensSent } = await refusingSetup(renewedAnswer, [])
    await expect(client.getState(USER)).rejects.toMatchObject({ status: 401, message: 'Invalid or expired token' })
    expect(renewals).toEqual(['refresh-1'])
    expect(tokensSent()).toEqual(['Bearer header.payload.signature', 'Bearer renewed.access.token'])
    expect(state!.status).toBe('signed-in')
  })
})

describe('a start while the auth service does not answer', () => {
  function expiredSession(): string {
    const stored = JSON.parse(storedSession()) as Record<string, unknown>
    return JSON.stringify({ ...stored, expires_at: Math.floor(Date.now() / 1000) - 60 })
  }

  afterEach(() => {
    vi.useRealTimers()
  })

  it.each([
    { name: 'does not answer in time', answer: 'time-out', waiting: true },
    { name: 'answers 503', answer: 503, waiting: true },
    { name: 'refuses the stored session', answer: 400, waiting: false },
  ] as const)('with an expired stored session, when the service $name', async ({ answer, waiting }) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    let up = false
    serveAuth((_path, init) => {
      if (up) return Response.json(JSON.parse(storedSession()))
      if (answer === 503) return Response.json({}, { status: 503 })
      if (answer === 400) return Response.json({ code: 'refresh_token_not_found', msg: 'Invalid Refresh Token' }, { status: 400 })
      // Headers and then nothing, until the client gives up.
      return new Promise<Response>((_resolve, reject) =>
        init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
      )
    })
    files.set(AUTH_STORAGE_KEY, expiredSession())
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const session = await mountHook()
    for (let i = 0; i < 40 && state!.status === 'loading'; i++) await vi.advanceTimersByTimeAsync(1_000)
    expect(state!.status).toBe('signed-out')
    if (!waiting) {
      expect(state!.unanswered).toBeNull()
      expect(files.has(AUTH_STORAGE_KEY)).toBe(false)
      return
    }
    const { friendlyAuthError } = await import('../../../frontend/session/friendly-auth-error')
    const { AUTH_TIMEOUT_MESSAGE } = await import('../../../frontend/session/auth-fetch')
    expect(state!.unanswered).toBe(answer === 'time-out' ? AUTH_TIMEOUT_MESSAGE : friendlyAuthError(new Error('{}')))
    expect(files.has(AUTH_STORAGE_KEY)).toBe(true)

    // The service answers again: the next look renews the session.
    up = true
    await session.authClient().look()
    await vi.waitFor(() => expect(state!.status).toBe('signed-in'))
    expect(state!.unanswered).toBeNull()
  })
})
