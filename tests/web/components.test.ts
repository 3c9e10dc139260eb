import { afterEach, describe, expect, it, vi } from 'vitest'
import { getVersion } from '@platform/app'
import { disable, enable, isEnabled } from '@platform/autostart'
import { getCurrent, onOpenUrl } from '@platform/deep-link'
import { Menu } from '@platform/menu'
import { isPermissionGranted, requestPermission, sendNotification } from '@platform/notification'
import { openUrl } from '@platform/opener'
import { exit, restart } from '@platform/process'
import { check } from '@platform/updater'
import { onFocusChanged } from '@platform/window'
import { installFakeShell, removeFakeShell } from './fake-shell'

afterEach(() => {
  removeFakeShell()
})

// Each wrapper, the one command it sends with its arguments, the shell's
// answer, and what the wrapper resolves with.
const wrappers = [
  { name: 'getVersion', call: () => getVersion(), command: 'plugin:app|version', args: {}, answer: '1.0.0', result: '1.0.0' },
  { name: 'isEnabled', call: () => isEnabled(), command: 'plugin:autostart|is_enabled', args: {}, answer: true, result: true },
  { name: 'enable', call: () => enable(), command: 'plugin:autostart|enable', args: {}, answer: null, result: undefined },
  { name: 'disable', call: () => disable(), command: 'plugin:autostart|disable', args: {}, answer: null, result: undefined },
  { name: 'getCurrent', call: () => getCurrent(), command: 'plugin:deep-link|get_current', args: {}, answer: ['zolva-fenik://a'], result: ['zolva-fenik://a'] },
  { name: 'isPermissionGranted', call: () => isPermissionGranted(), command: 'plugin:notification|is_permission_granted', args: {}, answer: false, result: false },
  { name: 'requestPermission', call: () => requestPermission(), command: 'plugin:notification|request_permission', args: {}, answer: 'granted', result: 'granted' },
  {
    name: 'sendNotification',
    call: () => sendNotification({ title: 'Zolva Fenik updated to 1.0.1', body: 'Restarting to finish the update.' }),
    command: 'plugin:notification|notify',
    args: { options: { title: 'Zolva Fenik updated to 1.0.1', body: 'Restarting to finish the update.' } },
    answer: null,
    result: undefined,
  },
  { name: 'openUrl', call: () => openUrl('https://zolva.example/t/1'), command: 'plugin:opener|open_url', args: { url: 'https://zolva.example/t/1' }, answer: null, result: undefined },
  { name: 'restart', call: () => restart(), command: 'plugin:process|restart', args: {}, answer: null, result: undefined },
  { name: 'exit', call: () => exit(3), command: 'plugin:process|exit', args: { code: 3 }, answer: null, result: undefined },
  { name: 'check without an update', call: () => check(), command: 'plugin:updater|check', args: {}, answer: null, result: null },
]

describe('component wrappers', () => {
  it.each(wrappers)('$name sends $command', async ({ call, command, args, answer, result }) => {
    const shell = installFakeShell({ [command]: () => answer })
    await expect(call()).resolves.toEqual(result)
    expect(shell.calls.map((c) => [c.command, c.json])).toEqual([[command, args]])
  })

  it.each(wrappers)('$name rejects with the refusal outside the grant', async ({ call, command }) => {
    installFakeShell({
      [command]: () => {
        throw `Command ${command} not allowed by ACL`
      },
    })
    await expect(call()).rejects.toBe(`Command ${command} not allowed by ACL`)
  })

  it.each(wrappers)('$name rejects outside the shell', async ({ call }) => {
    await expect(call()).rejects.toMatch(/not running inside the shell$/)
  })
})

describe('updater', () => {
  it('installs the update that check found, by its resource id', async () => {
    const shell = installFakeShell({
      'plugin:updater|check': () => ({ rid: 7, version: '1.0.1', currentVersion: '1.0.0', date: null, body: 'notes' }),
      'plugin:updater|download_and_install': () => null,
    })
    const update = await check()
    expect(update).toMatchObject({ version: '1.0.1', currentVersion: '1.0.0', body: 'notes' })
    await update?.downloadAndInstall()
    expect(shell.calls.at(-1)).toMatchObject({ command: 'plugin:updater|download_and_install', json: { rid: 7 } })
  })
})

describe('events of components', () => {
  const allow = { 'plugin:event|listen': () => null, 'plugin:event|unlisten': () => null }

  it('onFocusChanged hands over the focus flag of the window', async () => {
    const shell = installFakeShell(allow)
    const handler = vi.fn()
    await onFocusChanged(handler)
    shell.dispatch('window://focus-changed', true)
    shell.dispatch('window://focus-changed', false)
    expect(handler.mock.calls).toEqual([[true], [false]])
  })

  it('onOpenUrl hands over each list of URLs', async () => {
    const shell = installFakeShell(allow)
    const handler = vi.fn()
    await onOpenUrl(handler)
    shell.dispatch('deep-link://new-url', ['zolva-fenik://auth#a', 'zolva-fenik://auth#b'])
    expect(handler).toHaveBeenCalledWith(['zolva-fenik://auth#a', 'zolva-fenik://auth#b'])
  })
})

describe('Menu', () => {
  function menuShell(chosen: string | null) {
    return installFakeShell({
      'plugin:menu|new': () => 11,
      'plugin:menu|popup': () => chosen,
      'plugin:resources|close': () => null,
    })
  }

  it('sends the items without their actions and runs the action of the chosen item', async () => {
    const shell = menuShell('pass:Too big')
    const take = vi.fn()
    const pass = vi.fn()
    const menu = await Menu.new([
      { id: 'take', text: 'Take', action: take },
      { item: 'Separator' },
      { text: 'Pass because', items: [{ id: 'pass:Too big', text: 'Too big', action: pass }] },
      { id: 'off', text: 'Off', enabled: false },
    ])
    await menu.popup({ x: 10, y: 20 })
    expect(shell.calls[0]!.json).toEqual({
      items: [
        { id: 'take', text: 'Take', enabled: true },
        { item: 'Separator' },
        { text: 'Pass because', enabled: true, items: [{ id: 'pass:Too big', text: 'Too big', enabled: true }] },
        { id: 'off', text: 'Off', enabled: false },
      ],
    })
    expect(shell.calls[1]).toMatchObject({ command: 'plugin:menu|popup', json: { rid: 11, at: { x: 10, y: 20 } } })
    expect(pass).toHaveBeenCalledWith('pass:Too big')
    expect(take).not.toHaveBeenCalled()
  })

  it('pops up at the pointer without a position and runs nothing when dismissed', async () => {
    const shell = menuShell(null)
    const take = vi.fn()
    const menu = await Menu.new([{ id: 'take', text: 'Take', action: take }])
    await menu.popup()
    await menu.close()
    expect(shell.calls.slice(1).map((c) => [c.command, c.json])).toEqual([
      ['plugin:menu|popup', { rid: 11, at: null }],
      ['plugin:resources|close', { rid: 11 }],
    ])
    expect(take).not.toHaveBeenCalled()
  })
})
