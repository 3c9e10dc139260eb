import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AUTH_STORAGE_KEY } from '../../../frontend/session/storage-key'
import { createTokenStorage, isPersistentKey } from '../../../frontend/session/token-storage'
import { installFakeShell, removeFakeShell, tokenFileCommands, type FakeShell } from '../fake-shell'
import { MemoryStorage, useStorage } from '../storage'

const SESSION = '{"access_token":"a.b.c","refresh_token":"r1","user":{"email":"ilze@ozols.lv"}}'

// The shell's session files, one text per key.
function installShellFiles(files = new Map<string, string>()): FakeShell {
  return installFakeShell(tokenFileCommands(files))
}

function callsOf(shell: FakeShell, command: string): unknown[] {
  return shell.calls.filter((c) => c.command === command).map((c) => c.json)
}

let warn: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})

afterEach(() => {
  removeFakeShell()
  vi.restoreAllMocks()
})

describe('which keys persist', () => {
  it.each([
    [AUTH_STORAGE_KEY, true],
    ['sb-project-auth-token', true],
    [`${AUTH_STORAGE_KEY}-code-verifier`, false],
    [`${AUTH_STORAGE_KEY}-user`, false],
    ['auth-token-x', false],
  ])('%s: %s', (key, persistent) => {
    expect(isPersistentKey(key)).toBe(persistent)
  })
})

describe('in the shell', () => {
  it.each([AUTH_STORAGE_KEY, 'sb-project-auth-token'])('two reads of %s before the first load ends make one load_token', async (key) => {
    let answer: (value: string | null) => void = () => undefined
    const shell = installFakeShell({ load_token: () => new Promise((resolve) => (answer = resolve)) })
    const storage = createTokenStorage()

    const first = storage.getItem(key)
    const second = storage.getItem(key)
    await vi.waitFor(() => expect(callsOf(shell, 'load_token')).toHaveLength(1))
    answer(SESSION)
    expect(await Promise.all([first, second])).toEqual([SESSION, SESSION])
    // Known now: later reads do not ask the shell.
    expect(await storage.getItem(key)).toBe(SESSION)
    expect(callsOf(shell, 'load_token')).toEqual([{ key }])
  })

  it('loads a key that had nothing stored once, until it is removed', async () => {
    const files = new Map<string, string>()
    const shell = installShellFiles(files)
    const storage = createTokenStorage()

    expect(await storage.getItem(AUTH_STORAGE_KEY)).toBeNull()
    files.set(AUTH_STORAGE_KEY, SESSION)
    expect(await storage.getItem(AUTH_STORAGE_KEY)).toBeNull()
    expect(callsOf(shell, 'load_token')).toHaveLength(1)

    await storage.removeItem(AUTH_STORAGE_KEY)
    files.set(AUTH_STORAGE_KEY, SESSION)
    expect(await storage.getItem(AUTH_STORAGE_KEY)).toBe(SESSION)
    expect(callsOf(shell, 'load_token')).toHaveLength(2)
  })

  it('saves a session text once however often it is set, and again when it changes', async () => {
    const files = new Map<string, string>()
    const shell = installShellFiles(files)
    const storage = createTokenStorage()

    await storage.setItem(AUTH_STORAGE_KEY, SESSION)
    await storage.setItem(AUTH_STORAGE_KEY, SESSION)
    expect(callsOf(shell, 'save_token')).toEqual([{ key: AUTH_STORAGE_KEY, value: SESSION }])
    await storage.setItem(AUTH_STORAGE_KEY, `${SESSION} `)
    expect(callsOf(shell, 'save_token')).toHaveLength(2)
    expect(files.get(AUTH_STORAGE_KEY)).toBe(`${SESSION} `)
    // A later read answers from memory.
    expect(await storage.getItem(AUTH_STORAGE_KEY)).toBe(`${SESSION} `)
    expect(callsOf(shell, 'load_token')).toEqual([])

    await storage.removeItem(AUTH_STORAGE_KEY)
    expect(callsOf(shell, 'clear_token')).toEqual([{ key: AUTH_STORAGE_KEY }])
    expect(files.has(AUTH_STORAGE_KEY)).toBe(false)
  })

  it('keeps the library\'s other keys in memory only', async () => {
    const shell = installShellFiles()
    const storage = createTokenStorage()
    const key = `${AUTH_STORAGE_KEY}-code-verifier`

    expect(await storage.getItem(key)).toBeNull()
    await storage.setItem(key, 'verifier')
    expect(await storage.getItem(key)).toBe('verifier')
    await storage.removeItem(key)
    expect(await storage.getItem(key)).toBeNull()
    expect(shell.calls).toEqual([])
  })

  it.each([
    {
      operation: 'a read',
      warning: 'keychain read',
      run: async (storage: ReturnType<typeof createTokenStorage>) => {
        expect(await storage.getItem(AUTH_STORAGE_KEY)).toBeNull()
      },
    },
    {
      operation: 'a write',
      warning: 'keychain write',
      run: async (storage: ReturnType<typeof createTokenStorage>) => {
        await storage.setItem(AUTH_STORAGE_KEY, SESSION)
        // The session lasts until the page closes.
        expect(await storage.getItem(AUTH_STORAGE_KEY)).toBe(SESSION)
      },
    },
    {
      operation: 'a clear',
      warning: 'keychain clear',
      run: async (storage: ReturnType<typeof createTokenStorage>) => {
        await storage.removeItem(AUTH_STORAGE_KEY)
      },
    },
  ])('a failed command in $operation warns "$warning" and throws nothing', async ({ warning, run }) => {
    const refuse = () => {
      throw 'Permission denied (os error 13)'
    }
    installFakeShell({ load_token: refuse, save_token: refuse, clear_token: refuse })
    await run(createTokenStorage())
    expect(warn).toHaveBeenCalledWith(warning, 'Permission denied (os error 13)')
  })
})

describe('in a browser', () => {
  it('keeps the session in web storage under "fenik-dev:"', async () => {
    const web = new MemoryStorage()
    useStorage(web)
    web.setItem(`fenik-dev:${AUTH_STORAGE_KEY}`, SESSION)
    const storage = createTokenStorage()

    expect(await storage.getItem(AUTH_STORAGE_KEY)).toBe(SESSION)
    await storage.setItem(AUTH_STORAGE_KEY, 'next')
    expect(web.getItem(`fenik-dev:${AUTH_STORAGE_KEY}`)).toBe('next')
    await storage.removeItem(AUTH_STORAGE_KEY)
    expect(web.getItem(`fenik-dev:${AUTH_STORAGE_KEY}`)).toBeNull()
  })

  it('reads a refusing web storage as no session, with the warning', async () => {
    useStorage('throwing property')
    expect(await createTokenStorage().getItem(AUTH_STORAGE_KEY)).toBeNull()
    expect(warn).toHaveBeenCalledWith('keychain read', expect.any(DOMException))
  })
})
