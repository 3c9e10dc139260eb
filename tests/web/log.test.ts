import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { appLog, installErrorHooks } from '../../frontend/core/log'
import { installFakeShell, removeFakeShell, settle } from './fake-shell'

let consoleLog: ReturnType<typeof vi.spyOn>

function linesLogged(): unknown[][] {
  return consoleLog.mock.calls
}

beforeEach(() => {
  consoleLog = vi.spyOn(console, 'log').mockImplementation(() => undefined)
})

afterEach(() => {
  removeFakeShell()
  vi.restoreAllMocks()
})

describe('appLog', () => {
  it('writes the prefix and the line as two console arguments', () => {
    appLog('hello')
    expect(linesLogged()).toEqual([['[fenik]', 'hello']])
  })

  it('outside the shell sends nothing', async () => {
    const fetch = vi.fn()
    vi.stubGlobal('fetch', fetch)
    appLog('console only')
    await settle()
    expect(fetch).not.toHaveBeenCalled()
  })

  it('in the shell also invokes app_log with the line', async () => {
    const shell = installFakeShell({ app_log: () => null })
    appLog('to the file\nand on')
    await settle()
    expect(shell.calls.map((c) => [c.command, c.json])).toEqual([['app_log', { line: 'to the file\nand on' }]])
  })

  it.each([
    ['rejects', () => installFakeShell({ app_log: () => { throw 'disk full' } })],
    ['is unknown', () => installFakeShell()],
    ['cannot be reached', () => {
      installFakeShell()
      vi.stubGlobal('fetch', () => Promise.reject(new TypeError('network down')))
    }],
    ['throws when called', () => {
      installFakeShell()
      vi.stubGlobal('fetch', () => {
        throw new TypeError('no fetch')
      })
    }],
  ])('swallows the failure when app_log %s and still writes the console line', async (_name, setUp) => {
    setUp()
    expect(() => appLog('still here')).not.toThrow()
    await settle()
    expect(linesLogged()).toEqual([['[fenik]', 'still here']])
  })

  it('survives a console that throws', () => {
    consoleLog.mockImplementation(() => {
      throw new Error('console gone')
    })
    expect(() => appLog('lost')).not.toThrow()
  })
})

describe('installErrorHooks', () => {
  let bootLines: unknown[][] = []

  beforeAll(() => {
    const spy = vi.spyOn(console, 'log').mockImplementation(() => undefined)
    installErrorHooks()
    bootLines = [...spy.mock.calls]
    spy.mockRestore()
  })

  function rejection(reason: unknown): Event {
    // jsdom has no PromiseRejectionEvent; the hook reads only `reason`.
    return Object.assign(new Event('unhandledrejection'), { reason })
  }

  it('logs the boot line with the page address', () => {
    expect(bootLines).toEqual([['[fenik]', `boot ${window.location.href}`]])
  })

  it.each([
    {
      name: 'an uncaught error',
      event: () => new ErrorEvent('error', { message: 'Uncaught TypeError: x is undefined', filename: 'app://localhost/assets/index-a.js', lineno: 12 }),
      line: 'error: Uncaught TypeError: x is undefined @ app://localhost/assets/index-a.js:12',
    },
    {
      name: 'a rejection with an error object',
      event: () => rejection(new Error('request failed')),
      line: 'unhandled: request failed',
    },
    {
      name: 'a rejection with a plain text',
      event: () => rejection('tray icon not found'),
      line: 'unhandled: tray icon not found',
    },
    {
      name: 'a rejection with a value of another kind',
      event: () => rejection(404),
      line: 'unhandled: 404',
    },
    {
      name: 'a rejection with a value that cannot be turned into text',
      event: () => rejection(Object.create(null)),
      line: 'unhandled: [object Object]',
    },
  ])('logs $name', ({ event, line }) => {
    window.dispatchEvent(event())
    expect(linesLogged()).toEqual([['[fenik]', line]])
  })
})
