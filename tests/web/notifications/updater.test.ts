import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeShell, removeFakeShell, type FakeShell } from '../fake-shell'
import { loadPage, type NotifyModule } from './fixtures'
import { injectShellNotification, removeShellNotification } from './page-notification'

const CHECK = 'plugin:updater|check'
const INSTALL = 'plugin:updater|download_and_install'
const RESTART = 'plugin:process|restart'
const NOTIFY = 'plugin:notification|notify'
const IS_GRANTED = 'plugin:notification|is_permission_granted'
const REQUEST = 'plugin:notification|request_permission'

const SECOND = 1_000
const HOUR = 3_600_000
const UPDATE = { rid: 7, version: '1.0.1', currentVersion: '1.0.0', date: null, body: null }

let shell: FakeShell
let page: NotifyModule

function called(command: string): number {
  return shell.namesCalled().filter((name) => name === command).length
}

// The fake shell answers through promises that fake timers do not drive: a
// turn of the real event loop lets them run. Taken before the timers are faked.
const realSetTimeout = globalThis.setTimeout
const turn = (): Promise<void> => new Promise((resolve) => realSetTimeout(resolve, 0))

async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !condition(); i++) await turn()
  expect(condition()).toBe(true)
}

async function idle(): Promise<void> {
  for (let i = 0; i < 20; i++) await turn()
}

async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms)
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  shell = installFakeShell({
    [CHECK]: () => null,
    [INSTALL]: () => null,
    [RESTART]: () => null,
    [NOTIFY]: () => null,
  })
  page = await loadPage()
})

afterEach(() => {
  vi.clearAllTimers()
  vi.useRealTimers()
  removeShellNotification()
  removeFakeShell()
  vi.restoreAllMocks()
})

describe('the schedule', () => {
  it('checks 45 s after the start and then every 6 hours from the start', async () => {
    page.startUpdater()
    await advance(45 * SECOND - 1)
    expect(called(CHECK)).toBe(0)
    await advance(1)
    await until(() => called(CHECK) === 1)
    await advance(6 * HOUR - 45 * SECOND)
    await until(() => called(CHECK) === 2)
    await advance(6 * HOUR)
    await until(() => called(CHECK) === 3)
    expect(called(INSTALL)).toBe(0)
  })

  it('starts no second schedule on a second call', async () => {
    page.startUpdater()
    const timers = vi.getTimerCount()
    page.startUpdater()
    expect(vi.getTimerCount()).toBe(timers)
    await advance(45 * SECOND)
    await until(() => called(CHECK) === 1)
    await idle()
    expect(called(CHECK)).toBe(1)
  })

  it('does nothing outside the shell', async () => {
    removeFakeShell()
    page.startUpdater()
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('an update found', () => {
  beforeEach(() => {
    shell.commands.set(CHECK, () => UPDATE)
  })

  it('is installed, announced, and restarted into 3 s later', async () => {
    injectShellNotification('granted')
    page.startUpdater()
    await advance(45 * SECOND)
    await until(() => called(NOTIFY) === 1)
    expect(shell.namesCalled()).toEqual([CHECK, INSTALL, NOTIFY])
    expect(shell.calls[1]?.json).toEqual({ rid: 7 })
    expect(shell.calls[2]?.json).toEqual({
      options: { title: 'Zolva Fenik updated to 1.0.1', body: 'Restarting to finish the update.' },
    })
    await advance(3 * SECOND - 1)
    await idle()
    expect(called(RESTART)).toBe(0)
    await advance(1)
    await until(() => called(RESTART) === 1)
  })

  const notices: { name: string; setUp: () => void; logged?: string }[] = [
    {
      name: 'refused',
      setUp: () => {
        injectShellNotification('denied')
        shell.commands.set(REQUEST, () => 'denied')
      },
    },
    {
      name: 'failed',
      setUp: () => {
        injectShellNotification('default')
        shell.commands.set(IS_GRANTED, () => {
          throw 'Command plugin:notification|is_permission_granted not allowed'
        })
      },
      logged: 'Command plugin:notification|is_permission_granted not allowed',
    },
  ]

  it.each(notices)('restarts 3 s later when the notice is $name', async ({ setUp, logged }) => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined)
    setUp()
    page.startUpdater()
    await advance(45 * SECOND)
    await until(() => called(INSTALL) === 1)
    await idle()
    await advance(3 * SECOND)
    await until(() => called(RESTART) === 1)
    expect(called(NOTIFY)).toBe(0)
    if (logged) expect(info).toHaveBeenCalledWith('updater:', logged)
    else expect(info).not.toHaveBeenCalled()
  })

  it('is not restarted into when the install fails, and is tried again 6 hours later', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined)
    shell.commands.set(INSTALL, () => {
      throw 'signature verification failed'
    })
    injectShellNotification('granted')
    page.startUpdater()
    await advance(45 * SECOND)
    await until(() => info.mock.calls.length === 1)
    expect(info).toHaveBeenCalledWith('updater:', 'signature verification failed')
    await advance(6 * HOUR - 45 * SECOND)
    await until(() => called(INSTALL) === 2)
    expect(called(RESTART)).toBe(0)
    expect(called(NOTIFY)).toBe(0)
  })
})
