import { afterEach, describe, expect, it, vi } from 'vitest'
import { listen } from '@platform/event'
import { installFakeShell, removeFakeShell, settle } from './fake-shell'

afterEach(() => {
  removeFakeShell()
})

function allowListening() {
  return installFakeShell({ 'plugin:event|listen': () => null, 'plugin:event|unlisten': () => null })
}

describe('listen', () => {
  it('asks the shell to deliver the event and hands dispatched payloads to the handler', async () => {
    const shell = allowListening()
    const handler = vi.fn()
    await listen('tray:tick', handler)
    expect(shell.calls.map((c) => [c.command, c.json])).toEqual([['plugin:event|listen', { event: 'tray:tick' }]])
    shell.dispatch('tray:tick', { x: 1, y: 2 })
    shell.dispatch('tray:menu', 'pause')
    expect(handler.mock.calls).toEqual([[{ event: 'tray:tick', payload: { x: 1, y: 2 } }]])
  })

  it('delivers an event that arrives before the shell has answered', async () => {
    const shell = installFakeShell({
      'plugin:event|listen': () => {
        shell.dispatch('deep-link://new-url', ['zolva-fenik://auth'])
        return null
      },
    })
    const handler = vi.fn()
    await listen('deep-link://new-url', handler)
    expect(handler).toHaveBeenCalledWith({ event: 'deep-link://new-url', payload: ['zolva-fenik://auth'] })
  })

  it('keeps two registrations of one function apart', async () => {
    const shell = allowListening()
    const handler = vi.fn()
    const stopFirst = await listen('tray:menu', handler)
    await listen('tray:menu', handler)
    stopFirst()
    shell.dispatch('tray:menu', 'search')
    expect(handler).toHaveBeenCalledTimes(1)
  })

  it('stops delivering after unlisten, tells the shell once, and ignores a second call', async () => {
    const shell = allowListening()
    const handler = vi.fn()
    const unlisten = await listen('tray:menu', handler)
    unlisten()
    unlisten()
    shell.dispatch('tray:menu', 'search')
    await settle()
    expect(handler).not.toHaveBeenCalled()
    expect(shell.namesCalled()).toEqual(['plugin:event|listen', 'plugin:event|unlisten'])
  })

  it('rejects and leaves nothing registered when the shell refuses', async () => {
    const shell = installFakeShell({
      'plugin:event|listen': () => {
        throw 'Command plugin:event|listen not allowed by ACL'
      },
    })
    const handler = vi.fn()
    await expect(listen('tray:tick', handler)).rejects.toBe('Command plugin:event|listen not allowed by ACL')
    shell.dispatch('tray:tick', {})
    expect(handler).not.toHaveBeenCalled()
  })

  it.each(['', 'with space', 'quote"', 'semi;colon'])('refuses the event name %j', async (name) => {
    const shell = allowListening()
    await expect(listen(name, () => undefined)).rejects.toMatch(/^invalid event name/)
    expect(shell.calls).toHaveLength(0)
  })

  it('hands the event to the remaining handlers when one throws, and re-throws later', async () => {
    vi.useFakeTimers()
    try {
      const shell = allowListening()
      const after = vi.fn()
      await listen('tray:tick', () => {
        throw new Error('handler broke')
      })
      await listen('tray:tick', after)
      expect(() => shell.dispatch('tray:tick', 1)).not.toThrow()
      expect(after).toHaveBeenCalledTimes(1)
      expect(() => vi.runAllTimers()).toThrow('handler broke')
    } finally {
      vi.useRealTimers()
    }
  })
})
