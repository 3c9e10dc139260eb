import { afterEach, describe, expect, it, vi } from 'vitest'
import { hidePopover, invokeIfShell, isShell, showPopover, updateTrayMenu } from '../../frontend/core/bridge'
import { installFakeShell, removeFakeShell } from './fake-shell'

afterEach(() => {
  removeFakeShell()
})

const wrappers = [
  { name: 'hidePopover', call: () => hidePopover(), command: 'hide_popover', args: {} },
  { name: 'showPopover', call: () => showPopover(), command: 'show_popover_cmd', args: {} },
  {
    name: 'updateTrayMenu',
    call: () => updateTrayMenu(false, true),
    command: 'update_tray_menu',
    args: { signedIn: false, paused: true },
  },
]

describe('outside the shell', () => {
  it('isShell is false', () => {
    expect(isShell()).toBe(false)
  })

  it.each(wrappers)('$name resolves with nothing and sends nothing', async ({ call }) => {
    const fetch = vi.fn()
    vi.stubGlobal('fetch', fetch)
    await expect(call()).resolves.toBeUndefined()
    expect(fetch).not.toHaveBeenCalled()
  })

  it('invokeIfShell resolves with nothing', async () => {
    await expect(invokeIfShell('quit_app')).resolves.toBeUndefined()
  })
})

describe('inside the shell', () => {
  it('isShell is true once the bridge is injected', () => {
    installFakeShell()
    expect(isShell()).toBe(true)
  })

  it.each(wrappers)('$name invokes $command with its arguments', async ({ call, command, args }) => {
    const shell = installFakeShell({ [command]: () => null })
    await expect(call()).resolves.toBeNull()
    expect(shell.calls).toHaveLength(1)
    expect(shell.calls[0]).toMatchObject({ command, contentType: 'application/json', json: args })
  })

  it.each(wrappers)('$name rejects with the command error text', async ({ call, command }) => {
    installFakeShell({
      [command]: () => {
        throw 'tray icon not found'
      },
    })
    await expect(call()).rejects.toBe('tray icon not found')
  })

  it('invokeIfShell hands back the answer unchanged', async () => {
    installFakeShell({ load_token: (args) => `value of ${(args as { key: string }).key}` })
    await expect(invokeIfShell('load_token', { key: 'k' })).resolves.toBe('value of k')
  })
})
