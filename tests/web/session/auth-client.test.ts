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
