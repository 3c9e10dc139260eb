import { notifyManager, type QueryClient } from '@tanstack/react-query'
import { act } from 'react'
import { createRoot, type Root as ReactRoot } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { SessionState } from '../../../frontend/session'
import { fakeApi, json, type ApiCall, type FakeApi } from '../fake-api'
import { removeFakeShell, type FakeShell } from '../fake-shell'
import '../render-hook'
import { byText } from './mount'
import { injectShellNotification, removeShellNotification } from '../notifications/page-notification'
import { installPopoverShell, preparePopoverDocument } from './popover-setup'

// The session as the root sees it, steered by the test; the gate only says
// which status it was given.
const session = vi.hoisted(() => {
  const listeners = new Set<() => void>()
  let state = { status: 'loading', session: null, linkError: null, accessToken: async () => null } as unknown as SessionState
  return {
    get: () => state,
    set(next: Partial<SessionState>) {
      state = { ...state, ...next }
      for (const listener of listeners) listener()
    },
    listeners,
    // As the auth client does once the service has answered: the session is
    // gone, then the call returns. The test lets the service answer.
    endSession: vi.fn(
      () =>
        new Promise<void>((resolve) => {
          session.finishSignOut = () => {
            session.set({ status: 'signed-out', session: null, accessToken: async () => null })
            resolve()
          }
        }),
    ),
    finishSignOut: () => undefined,
  }
})

vi.mock('../../../frontend/session', async () => {
  const { useSyncExternalStore } = await import('react')
  return {
    useSession: () =>
      useSyncExternalStore(
        (listener) => {
          session.listeners.add(listener)
          return () => session.listeners.delete(listener)
        },
        session.get,
      ),
    endSession: session.endSession,
    Gate: ({ status }: { status: string }) => <p id="gate">{status}</p>,
  }
})

// The popover's head, which a test can make fail to draw a state of the
// level it names; and the popover itself, which a test can make fail
// outright.
const broken = vi.hoisted(() => ({ headAtLevel: 0, popover: false }))
vi.mock('../../../frontend/popover/use-welcome', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../../frontend/popover/use-welcome')>()
  return {
    useWelcome: (...args: Parameters<typeof real.useWelcome>) => {
      if (broken.popover) throw new Error('no popover today')
      real.useWelcome(...args)
    },
  }
})
vi.mock('../../../frontend/popover/popover-head', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../../frontend/popover/popover-head')>()
  return {
    PopoverHead: (props: Parameters<typeof real.PopoverHead>[0]) => {
      if (props.profile?.level === broken.headAtLevel) throw new Error(`no head for level ${broken.headAtLevel}`)
      return real.PopoverHead(props)
    },
  }
})

const { Root } = await import('../../../frontend/popover/root')
const { App } = await import('../../../frontend/app')
const { queryClient } = await import('../../../frontend/core/query-client')
const { trayAnimator } = await import('../../../frontend/pet')
const { LEAVE_MS } = await import('../../../frontend/popover/use-leave')
const { getPrefs, setPrefs } = await import('../../../frontend/core/prefs')

const ACCOUNTS: Record<string, { user: string; token: string; find: string }> = {
  'tok-a': { user: 'user-a', token: 'tok-a', find: 'Road repairs for account A' },
  'tok-b': { user: 'user-b', token: 'tok-b', find: 'School meals for account B' },
}

function signedIn(token: string): Partial<SessionState> {
  const account = ACCOUNTS[token]!
  return {
    status: 'signed-in',
    session: { user: { id: account.user, email: `${account.user}@firm.example` } } as SessionState['session'],
    // As the session hook does: asked for another user, it has no token.
    accessToken: async (user?: string) => (user === undefined || user === account.user ? token : null),
  }
}

// What the server answers besides: the profile's level, and the value of the
// account's find.
const server = { level: 3, value: null as number | null }

function stateOf(token: string) {
  return {
    profile: { user_id: ACCOUNTS[token]!.user, markets: ['LV'], level: server.level },
    events: [{ id: `e-${token}`, fit: 90, tender: { id: `T-${token}`, title: ACCOUNTS[token]!.find, value: server.value } }],
  }
}

let api: FakeApi
let shell: FakeShell
let container: HTMLDivElement
let root: ReactRoot
// State requests waiting for their answer, by token: `answer` gives the
// state of `answerState`, `respond` any other answer.
let held: { token: string; call: ApiCall; answer: () => void; respond: (response: Response) => void }[]
let answerState: (call: ApiCall, token: string) => Response

function cached(): QueryClient['getQueryCache'] extends () => infer C ? C : never {
  return queryClient.getQueryCache()
}

async function advance(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms))
}

// Lets calls that were started without being awaited reach the fake shell.
async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await advance(0)
}

notifyManager.setScheduler(queueMicrotask)

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] })
  preparePopoverDocument()
  held = []
  answerState = (_call, token) => json(stateOf(token))
  api = fakeApi((call) => {
    const token = call.headers.get('Authorization')!.replace('Bearer ', '')
    if (call.path !== '/api/fenik/state') return json({ ok: true })
    return new Promise((resolve) =>
      held.push({ token, call, answer: () => resolve(answerState(call, token)), respond: resolve }),
    )
  })
  shell = installPopoverShell(api)
  // The page settles the notification permission once: whichever test asks
  // first, every test of this file finds it granted, and the desktop takes
  // each notification at once unless a test says otherwise.
  injectShellNotification('granted')
  shell.commands.set('plugin:notification|notify', async () => null)
  session.endSession.mockClear()
  broken.headAtLevel = 0
  broken.popover = false
  server.level = 3
  server.value = null
  queryClient.clear()
  session.set({ status: 'loading', session: null, accessToken: async () => null })
  container = document.createElement('div')
  document.body.append(container)
  root = createRoot(container)
  await act(async () => root.render(<Root />))
})

afterEach(async () => {
  await act(async () => root.unmount())
  container.remove()
  removeFakeShell()
  removeShellNotification()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function trayMenus(): unknown[] {
  return shell.calls.filter((c) => c.command === 'update_tray_menu').map((c) => c.json)
}

async function signIn(token: string): Promise<void> {
  await act(async () => session.set(signedIn(token)))
  await settle()
  await advance(0)
}

async function answerAll(): Promise<void> {
  for (const request of held.splice(0)) request.answer()
  await settle()
  await advance(0)
}

function storedCopy(): string | null {
  return window.localStorage.getItem('fenik:state')
}

describe('Root', () => {
  it('shows the gate until a session is known, then the popover with the state', async () => {
    expect(container.querySelector('#gate')?.textContent).toBe('loading')
    await signIn('tok-a')
    await answerAll()
    expect(container.querySelector('.popover .f-title')?.textContent).toBe('Road repairs for account A')
    expect(JSON.parse(storedCopy()!)).toMatchObject({ user: 'user-a' })
    expect(trayMenus()).toEqual([{ signedIn: true, paused: false }])
  })

  it('signs out leaving nothing of the old account, even a fetch still in flight', async () => {
    await signIn('tok-a')
    await answerAll()
    // A refresh of account A is on its way when the tray's "Sign out" comes.
    await act(async () => document.dispatchEvent(new Event('visibilitychange')))
    await settle()
    expect(held.map((r) => r.token)).toEqual(['tok-a'])

    await act(async () => shell.dispatch('tray:menu', 'sign_out'))
    expect(container.querySelector('#gate')).not.toBeNull()
    expect(storedCopy()).toBeNull()
    expect(cached().getAll()).toEqual([])
    expect(session.endSession).toHaveBeenCalledOnce()
    await settle()
    expect(trayMenus().at(-1)).toEqual({ signedIn: false, paused: false })

    // The fetch lands while the service is still ending the session.
    await answerAll()
    expect(container.querySelector('#gate')?.textContent).toBe('loading')
    expect(storedCopy()).toBeNull()
    expect(cached().getAll().every((query) => query.state.data === undefined)).toBe(true)
    await advance(300_000)
    expect(held).toEqual([])

    await act(async () => session.finishSignOut())
    await settle()
    expect(container.querySelector('#gate')?.textContent).toBe('signed-out')

    // Account B signs in on the same machine: until its own state arrives it
    // sees only that its state is being fetched.
    await signIn('tok-b')
    expect(container.querySelector('.say')?.textContent).toBe('Fetching your tenders…')
    expect(container.textContent).not.toContain('account A')
    expect(held.map((r) => r.token)).toEqual(['tok-b'])
    await answerAll()
    expect(container.querySelector('.popover .f-title')?.textContent).toBe('School meals for account B')
    expect(api.calls.filter((c) => c.headers.get('Authorization') === 'Bearer tok-a').length).toBeGreaterThan(0)
  })

  it('shows the popover again, and logs why, when the sign-out fails with the session kept', async () => {
    await signIn('tok-a')
    await answerAll()
    // The shell answers that it could not remove the session file.
    session.endSession.mockImplementationOnce(
      () => new Promise((_, reject) => setTimeout(() => reject(new Error('the stored session could not be removed: denied')), 10)),
    )
    await act(async () => shell.dispatch('tray:menu', 'sign_out'))
    expect(container.querySelector('#gate')).not.toBeNull()
    await advance(10)
    await settle()
    const logged = shell.calls.filter((c) => c.command === 'app_log').map((c) => (c.json as { line: string }).line)
    expect(logged).toContain('sign-out failed: the stored session could not be removed: denied')
    expect(container.querySelector('#gate')).toBeNull()
    // Its state is fetched again into the emptied cache, and the tray's
    // items are the signed-in ones again.
    await answerAll()
    expect(container.querySelector('.popover .f-title')?.textContent).toBe('Road repairs for account A')
    expect(trayMenus().at(-1)).toEqual({ signedIn: true, paused: false })
  })

  it("takes a sign-in link of another account while signed in as that account's sign-in: nothing of the first stays", async () => {
    await signIn('tok-a')
    await answerAll()
    expect(container.querySelector('.popover .f-title')?.textContent).toBe('Road repairs for account A')

    await signIn('tok-b')
    // At once: no card, company or stored copy of account A for account B,
    // and B's own state is asked for without waiting for the next poll.
    expect(container.textContent).not.toContain('account A')
    expect(container.querySelector('.say')?.textContent).toBe('Fetching your tenders…')
    expect(held.map((r) => r.token)).toEqual(['tok-b'])
    expect(storedCopy()).toBeNull()
    await answerAll()
    expect(container.querySelector('.popover .f-title')?.textContent).toBe('School meals for account B')
    expect(JSON.parse(storedCopy()!)).toMatchObject({ user: 'user-b', data: { profile: { user_id: 'user-b' } } })
    // The first account's cache (the page's first one) was emptied.
    expect(cached().getAll()).toEqual([])
  })

  it("changes nothing for a new session of the same account (a refresh, or the same account's link)", async () => {
    await signIn('tok-a')
    await answerAll()
    const card = container.querySelector('.popover .f-title')
    await act(async () => session.set({ ...signedIn('tok-a'), session: { ...signedIn('tok-a').session! } }))
    await settle()
    expect(held).toEqual([])
    expect(container.querySelector('.popover .f-title')).toBe(card)
  })

  it('forgets the old account when its session ends without a sign-out', async () => {
    await signIn('tok-a')
    await answerAll()
    await act(async () => session.set({ status: 'signed-out', session: null, accessToken: async () => null }))
    expect(trayMenus().at(-1)).toEqual({ signedIn: false, paused: false })
    // The copy stays for account A, but account B is never shown it.
    expect(JSON.parse(storedCopy()!)).toMatchObject({ user: 'user-a' })
    await signIn('tok-b')
    expect(container.textContent).not.toContain('account A')
    expect(storedCopy()).toBeNull()
    await answerAll()
    expect(JSON.parse(storedCopy()!)).toMatchObject({ user: 'user-b' })
  })
})

describe('a popover that breaks', () => {
  // The whole page, as it starts.
  beforeEach(async () => {
    // React reports each caught error on the console as well.
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await act(async () => root.render(<App />))
  })

  function trayTitles(): unknown[] {
    return shell.calls.filter((c) => c.command === 'set_tray_title').map((c) => (c.json as { title: string }).title)
  }

  function errorPanel(): string | null {
    return container.querySelector('.popover .empty')?.textContent ?? null
  }

  // What serves the tray while the content cannot be drawn: Pause pauses
  // (the shell hears of it and, once any flash has passed, the pet's title
  // turns to sleep), and Sign Out reaches the gate.
  async function pauseThenSignOut(): Promise<void> {
    await act(async () => shell.dispatch('tray:menu', 'pause'))
    await advance(10_000)
    await settle()
    expect(trayMenus().at(-1)).toEqual({ signedIn: true, paused: true })
    expect(trayTitles().at(-1)).toBe('z')
    await act(async () => shell.dispatch('tray:menu', 'sign_out'))
    expect(session.endSession).toHaveBeenCalledOnce()
    expect(container.querySelector('#gate')).not.toBeNull()
  }

  // A new state arrives, fetched when the page comes into view.
  async function refetch(): Promise<void> {
    await act(async () => document.dispatchEvent(new Event('visibilitychange')))
    await settle()
    await answerAll()
  }

  it("keeps the tray's items, the pet's title and the pet, and keeps no copy of the state that broke it", async () => {
    const stop = vi.spyOn(trayAnimator, 'stop')
    await signIn('tok-a')
    await answerAll()
    expect(storedCopy()).not.toBeNull()

    broken.headAtLevel = 7
    server.level = 7
    await refetch()
    expect(errorPanel()).toBe('Something broke in the window.no head for level 7Try again')
    expect(storedCopy()).toBeNull()
    await advance(1_000)
    expect(storedCopy()).toBeNull()
    expect(stop).not.toHaveBeenCalled()

    await pauseThenSignOut()
    await act(async () => session.finishSignOut())
    await settle()
    expect(container.querySelector('#gate')?.textContent).toBe('signed-out')
    expect(storedCopy()).toBeNull()
    expect(stop).not.toHaveBeenCalled()
  })

  it('draws the state again after "Try again" once it can, and keeps it then', async () => {
    await signIn('tok-a')
    await answerAll()
    broken.headAtLevel = 7
    server.level = 7
    await refetch()
    expect(errorPanel()).toContain('Something broke in the window.')
    broken.headAtLevel = 0
    await act(async () => byText(container, 'button', 'Try again').click())
    await advance(0)
    expect(container.querySelector('.popover .lvl')?.textContent).toBe('Level 7')
    expect(JSON.parse(storedCopy()!)).toMatchObject({ user: 'user-a', data: { profile: { level: 7 } } })
  })

  // Signed in, then a state arrives whose view cannot be made: every money
  // text fails from now on, and the new state has a find with a value.
  async function breakView(): Promise<{ mockRestore: () => void }> {
    await signIn('tok-a')
    await answerAll()
    // (`format` is a getter, which the library's types call a method.)
    const prototype = Intl.NumberFormat.prototype as unknown as { readonly format: unknown }
    const format = vi.spyOn(prototype, 'format', 'get').mockImplementation(() => {
      throw new RangeError('no numbers today')
    })
    server.value = 90_000
    await refetch()
    expect(errorPanel()).toBe('Something broke in the window.no numbers todayTry again')
    expect(storedCopy()).toBeNull()
    return format
  }

  it('makes the view afresh at "Try again": with the formatter back, the state is drawn and kept', async () => {
    const format = await breakView()
    format.mockRestore()
    await act(async () => byText(container, 'button', 'Try again').click())
    await advance(0)
    expect(errorPanel()).toBeNull()
    expect(container.querySelector('.popover .f-title')).not.toBeNull()
    expect(JSON.parse(storedCopy()!)).toMatchObject({ user: 'user-a' })
  })

  // A later state that draws ends the error panel without "Try again", and
  // is kept for the next start again.
  it.each([
    {
      name: 'whose head cannot be drawn',
      breakIt: async () => {
        await signIn('tok-a')
        await answerAll()
        broken.headAtLevel = 7
        server.level = 7
        await refetch()
        expect(errorPanel()).toBe('Something broke in the window.no head for level 7Try again')
        return () => (server.level = 4)
      },
    },
    {
      name: 'whose view cannot be made',
      breakIt: async () => {
        await breakView()
        // The formatter still fails; the next state has no money to show.
        return () => {
          server.value = null
          server.level = 4
        }
      },
    },
  ])('draws the next state after one $name, and keeps it', async ({ breakIt }) => {
    const mend = await breakIt()
    expect(storedCopy()).toBeNull()
    mend()
    await refetch()
    expect(errorPanel()).toBeNull()
    expect(container.querySelector('.popover .lvl')?.textContent).toBe('Level 4')
    expect(container.querySelector('.popover .f-title')?.textContent).toBe('Road repairs for account A')
    await advance(0)
    expect(JSON.parse(storedCopy()!)).toMatchObject({ user: 'user-a', data: { profile: { level: 4 } } })
  })

  it("keeps the pet's title and the tray's items when the state's view cannot be made", async () => {
    const stop = vi.spyOn(trayAnimator, 'stop')
    const format = await breakView()
    await pauseThenSignOut()
    await settle()
    expect(trayMenus().at(-1)).toEqual({ signedIn: false, paused: false })
    format.mockRestore()
    expect(stop).not.toHaveBeenCalled()
  })

  it('still signs out from the tray when the popover cannot be drawn at all, and the pet goes on', async () => {
    const stop = vi.spyOn(trayAnimator, 'stop')
    broken.popover = true
    await signIn('tok-a')
    await answerAll()
    expect(errorPanel()).toBe('Something broke in the window.no popover todayTry again')
    expect(trayMenus().at(-1)).toEqual({ signedIn: true, paused: false })
    expect(stop).not.toHaveBeenCalled()

    await act(async () => shell.dispatch('tray:menu', 'sign_out'))
    expect(session.endSession).toHaveBeenCalledOnce()
    expect(container.querySelector('#gate')).not.toBeNull()
    await settle()
    expect(trayMenus().at(-1)).toEqual({ signedIn: false, paused: false })
    expect(stop).not.toHaveBeenCalled()
  })
})

describe('work in flight when the account changes', () => {
  const STATE_PATH = '/api/fenik/state'

  async function swipeRight(): Promise<void> {
    const card = container.querySelector('article.find')!
    for (const [type, x] of [['pointerdown', 100], ['pointermove', 200], ['pointerup', 200]] as const) {
      await act(async () => card.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1, clientX: x, clientY: 10 })))
    }
  }

  function findTitle(): string | null | undefined {
    return container.querySelector('.popover .f-title')?.textContent
  }

  it("never sends a decision of one account as another: a card still leaving when another account's link signs in sends nothing", async () => {
    await signIn('tok-a')
    await answerAll()
    await swipeRight()
    expect(container.querySelector('article.find.out-right')).not.toBeNull()
    await advance(100)

    await signIn('tok-b')
    await advance(LEAVE_MS)
    await settle()
    const decisions = api.calls.filter((call) => call.path.endsWith('/decision'))
    expect(decisions.map((call) => call.headers.get('Authorization'))).not.toContain('Bearer tok-b')
    // Account A's session has ended here; its decision goes with it.
    expect(decisions).toEqual([])
    expect(held.map((r) => r.token)).toEqual(['tok-b'])
    await answerAll()
    expect(findTitle()).toBe('School meals for account B')
  })

  it("keeps nothing of an account's answer that arrives after another account signed in: back to the first, its state is fetched afresh and shown", async () => {
    // A tag per account, and 304 to a request that carries it.
    const tagOf = (token: string): string => `"v-${token}"`
    answerState = (call, token) =>
      call.headers.get('If-None-Match') === tagOf(token)
        ? new Response(null, { status: 304 })
        : json(stateOf(token), { headers: { ETag: tagOf(token) } })
    await signIn('tok-a')
    await answerAll()
    // Shown again: account A's state is asked for, and the server is slow.
    await act(async () => document.dispatchEvent(new Event('visibilitychange')))
    await settle()
    const [late] = held.splice(0)
    expect(late!.token).toBe('tok-a')

    await signIn('tok-b')
    await answerAll()
    expect(findTitle()).toBe('School meals for account B')
    // A's answer arrives now, changed since the tag it was asked with.
    late!.respond(json(stateOf('tok-a'), { headers: { ETag: tagOf('tok-a') } }))
    await settle()
    expect(findTitle()).toBe('School meals for account B')

    await signIn('tok-a')
    const [first] = held
    expect(first!.token).toBe('tok-a')
    expect(first!.call.headers.get('If-None-Match')).toBeNull()
    await answerAll()
    expect(findTitle()).toBe('Road repairs for account A')
    expect(container.textContent).not.toContain("Can't reach Zolva")
  })

  it.each([
    ['signs out', async () => act(async () => shell.dispatch('tray:menu', 'sign_out'))],
    ["another account's link signs in", async () => signIn('tok-b')],
  ])("shows nothing more of an account's queued notifications once it %s", async (_, end) => {
    const before = getPrefs()
    setPrefs({ notifyMode: 'all', quietEnabled: false })
    injectShellNotification('granted')
    const shown: { title: string; accept: () => void }[] = []
    shell.commands.set(
      'plugin:notification|notify',
      (args) =>
        new Promise((resolve) =>
          shown.push({ title: (args as { options: { title: string } }).options.title, accept: () => resolve(null) }),
        ),
    )
    // Three new finds of account A after its first state.
    const newFinds = (token: string) => ({
      ...stateOf(token),
      events: [90, 91, 92].map((fit) => ({ id: `new-${fit}`, fit, tender: { id: `T-${fit}`, title: `New find ${fit}` } })),
    })
    try {
      await signIn('tok-a')
      await answerAll()
      answerState = (_call, token) => json(token === 'tok-a' ? newFinds(token) : stateOf(token))
      await act(async () => document.dispatchEvent(new Event('visibilitychange')))
      await settle()
      await answerAll()
      await vi.waitFor(() => expect(shown).toHaveLength(1))
      expect(shown[0]!.title).toMatch(/^New match, fit 9\d$/)

      await end()
      await settle()
      // The desktop takes the first one only now.
      shown[0]!.accept()
      await settle()
      await advance(1_000)
      await settle()
      expect(shown).toHaveLength(1)
    } finally {
      removeShellNotification()
      setPrefs(before)
    }
  })
})
