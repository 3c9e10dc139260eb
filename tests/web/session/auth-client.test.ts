// The one auth client: the options it is made with, and its automatic
// refresh, which keeps the stored session fresh whether the popover is shown
// or not.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AUTH_STORAGE_KEY } from '../../../frontend/session/storage-key'
import { installFakeShell, removeFakeShell, tokenFileCommands, type FakeShell } from '../fake-shell'

// The real client, made through a constructor the test can ask what it was
// given.
const made = vi.hoisted(() => ({ options: [] as Record<string, unknown>[] }))
vi.mock('@supabase/auth-js', async (importOriginal) => {
  const original = await importOriginal<typeof import('@supabase/auth-js')>()
  class RecordedClient extends original.GoTrueClient {
    constructor(options: ConstructorParameters<typeof original.GoTrueClient>[0]) {
      made.options.push(options as Record<string, unknown>)
      super(options)
    }
  }
  return { ...original, GoTrueClient: RecordedClient }
})

const EMAIL = 'ilze@ozols.lv'
const USER = { id: 'u1', aud: 'authenticated', email: EMAIL, app_metadata: {}, user_metadata: {}, created_at: '' }

function sessionText(accessToken: string, refreshToken: string, secondsLeft: number): string {
  const now = Math.floor(Date.now() / 1000)
  return JSON.stringify({
    access_token: accessToken,
    refresh_token: refreshToken,
    token_type: 'bearer',
    expires_in: secondsLeft,
    expires_at: now + secondsLeft,
    user: USER,
  })
}

let shell: FakeShell
let shellFetch: typeof fetch
let files: Map<string, string>
// The refresh tokens the service was asked to renew.
let refreshes: string[]

beforeEach(() => {
  vi.resetModules()
  made.options = []
  refreshes = []
  files = new Map()
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  shell = installFakeShell({ ...tokenFileCommands(files), app_log: () => null })
  shellFetch = globalThis.fetch
  vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}) => {
    const url = new URL(String(input), 'http://app.test')
    if (!url.pathname.endsWith('/auth/v1/token')) return shellFetch(input, init)
    refreshes.push((JSON.parse(String(init.body)) as { refresh_token: string }).refresh_token)
    return new Response(sessionText('renewed.access.token', 'r2', 3600), { headers: { 'Content-Type': 'application/json' } })
  })
})

afterEach(async () => {
  removeFakeShell()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

async function madeClient() {
  const { authClient } = await import('../../../frontend/session/auth-client')
  const client = authClient()
  await client.initialize()
  return client
}

describe('authClient', () => {
  it.each([
    ['storageKey', AUTH_STORAGE_KEY],
    ['persistSession', true],
    ['autoRefreshToken', true],
    ['detectSessionInUrl', false],
    ['flowType', 'implicit'],
  ])('is made with %s %j', async (option, value) => {
    const client = await madeClient()
    expect(made.options).toHaveLength(1)
    expect(made.options[0]![option]).toBe(value)
    await client.stopAutoRefresh()
  })

  it("keeps its session in the shell's session files through the token storage", async () => {
    const { tokenStorage } = await import('../../../frontend/session/token-storage')
    const client = await madeClient()
    expect(made.options[0]!.storage).toBe(tokenStorage)
    await client.stopAutoRefresh()
  })

  it.each(['hidden', 'visible'] as const)(
    'renews a session about to expire while the page is %s, and saves each new session',
    async (visibility) => {
      vi.spyOn(document, 'visibilityState', 'get').mockReturnValue(visibility)
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
      // 100 s left: more than the 90 s at which reading the session renews
      // it, so the start leaves it be; the look 30 s later renews it.
      files.set(AUTH_STORAGE_KEY, sessionText('old.access.token', 'r1', 100))
      const client = await madeClient()
      await vi.advanceTimersByTimeAsync(1_000)
      expect(refreshes).toEqual([])
      await vi.advanceTimersByTimeAsync(30_000)
      await vi.waitFor(() => expect(refreshes).toEqual(['r1']))
      await vi.waitFor(() => expect(shell.namesCalled()).toContain('save_token'))
      const saved = shell.calls.filter((c) => c.command === 'save_token').at(-1)!.json as { key: string; value: string }
      expect(saved.key).toBe(AUTH_STORAGE_KEY)
      expect(JSON.parse(saved.value)).toMatchObject({ access_token: 'renewed.access.token', refresh_token: 'r2' })
      expect(JSON.parse(files.get(AUTH_STORAGE_KEY)!)).toMatchObject({ refresh_token: 'r2' })
      await client.stopAutoRefresh()
    },
  )

  it.each(['hidden', 'visible'] as const)(
    'renews tokens shorter than its margin once per look, started %s and shown and hidden since',
    async (visibility) => {
      let shown = visibility
      vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => shown)
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
      // Every session the service hands out lasts 100 s, and each refresh
      // token is taken once.
      let issued = 1
      vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}) => {
        const url = new URL(String(input), 'http://app.test')
        if (!url.pathname.endsWith('/auth/v1/token')) return shellFetch(input, init)
        const given = (JSON.parse(String(init.body)) as { refresh_token: string }).refresh_token
        refreshes.push(given)
        await new Promise((resolve) => setTimeout(resolve, 80))
        if (given !== `r${issued}`) return Response.json({ error: 'refresh_token_already_used' }, { status: 400 })
        issued += 1
        return Response.json(JSON.parse(sessionText(`access.${issued}`, `r${issued}`, 100)))
      })
      files.set(AUTH_STORAGE_KEY, sessionText('old.access.token', 'r1', 100))
      await madeClient()
      await vi.advanceTimersByTimeAsync(1_000)
      for (const next of ['visible', 'hidden', 'visible'] as const) {
        shown = next
        document.dispatchEvent(new Event('visibilitychange'))
        window.dispatchEvent(new Event('visibilitychange'))
        await vi.advanceTimersByTimeAsync(1_000)
      }
      const before = refreshes.length
      await vi.advanceTimersByTimeAsync(90_000)
      expect(refreshes.slice(before)).toHaveLength(3)
      expect(new Set(refreshes).size).toBe(refreshes.length)
      expect(JSON.parse(files.get(AUTH_STORAGE_KEY)!)).toMatchObject({ refresh_token: `r${issued}` })
    },
  )
})

describe('a renewal that runs out', () => {
  // Tokens of 100 s and a token endpoint that sends nothing until the client
  // gives up (its 15 s limit); `starts` holds when each renewal request began.
  function hangingService(): number[] {
    const starts: number[] = []
    // The client reports each failed request on the console itself.
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}) => {
      const url = new URL(String(input), 'http://app.test')
      if (!url.pathname.endsWith('/auth/v1/token')) return shellFetch(input, init)
      starts.push(Date.now())
      return new Promise<Response>((_resolve, reject) =>
        init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
      )
    })
    return starts
  }

  function failuresLogged(): string[] {
    return shell.calls
      .filter((c) => c.command === 'app_log')
      .map((c) => (c.json as { line: string }).line)
      .filter((line) => line.startsWith('session refresh failed: '))
  }

  it('is tried again at the next look, before the token expires', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    const started = Date.now()
    const starts = hangingService()
    files.set(AUTH_STORAGE_KEY, sessionText('old.access.token', 'r1', 100))
    const client = await madeClient()
    // The look at 30 s renews (70 s left): the request and its retry run out
    // by about 60 s. The look at 90 s tries again, ten seconds before the
    // token expires.
    await vi.advanceTimersByTimeAsync(95_000)
    const seconds = starts.map((at) => Math.round((at - started) / 1000))
    expect(seconds.filter((s) => s > 60), `renewals began at ${seconds.join(', ')} s`).not.toEqual([])
    await client.stopAutoRefresh()
  })

  it('is written to the log once per failure, however often the session is read meanwhile', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    const starts = hangingService()
    files.set(AUTH_STORAGE_KEY, sessionText('old.access.token', 'r1', 100))
    const client = await madeClient()
    await vi.advanceTimersByTimeAsync(65_000)
    const { AUTH_TIMEOUT_MESSAGE } = await import('../../../frontend/session/auth-fetch')
    expect(failuresLogged()).toEqual([`session refresh failed: ${AUTH_TIMEOUT_MESSAGE}`])
    // Requests read the session in between: the failure they are handed is
    // the same one.
    const renewals = starts.length
    for (let i = 0; i < 3; i++) await client.getSession()
    expect(starts).toHaveLength(renewals)
    expect(failuresLogged()).toHaveLength(1)
    // The next look's renewal fails anew, and says so once more.
    await vi.advanceTimersByTimeAsync(60_000)
    expect(failuresLogged()).toEqual([`session refresh failed: ${AUTH_TIMEOUT_MESSAGE}`, `session refresh failed: ${AUTH_TIMEOUT_MESSAGE}`])
    await client.stopAutoRefresh()
  })
})
