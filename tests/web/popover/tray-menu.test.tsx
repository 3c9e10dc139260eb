import { act } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createQueryClient } from '../../../frontend/core/query-client'
import { useTrayMenu, type TrayMenuActions } from '../../../frontend/popover/use-tray-menu'
import { installFakeShell, removeFakeShell, settle, type FakeShell } from '../fake-shell'
import { renderHook } from '../render-hook'

const client = createQueryClient()

function shellWithMenu(listen: () => unknown = () => null): FakeShell {
  return installFakeShell({
    update_tray_menu: () => null,
    'plugin:event|listen': listen,
    'plugin:event|unlisten': () => null,
  })
}

function actions(): Required<TrayMenuActions> {
  return { togglePause: vi.fn(), searchNow: vi.fn(), onSignOut: vi.fn() }
}

function menuUpdates(shell: FakeShell): unknown[] {
  return shell.calls.filter((c) => c.command === 'update_tray_menu').map((c) => c.json)
}

afterEach(() => {
  removeFakeShell()
})

describe('the tray menu', () => {
  it('follows the pause flag in the shell and answers its three items', async () => {
    const shell = shellWithMenu()
    const act1 = actions()
    const hook = await renderHook<boolean, void>(client, (paused) => useTrayMenu(paused, act1), false)
    await settle()
    expect(menuUpdates(shell)).toEqual([{ signedIn: true, paused: false }])
    expect(shell.calls.find((c) => c.command === 'plugin:event|listen')?.json).toEqual({ event: 'tray:menu' })

    await hook.rerender(true)
    await settle()
    expect(menuUpdates(shell)).toEqual([
      { signedIn: true, paused: false },
      { signedIn: true, paused: true },
    ])

    for (const id of ['pause', 'search', 'sign_out', 'quit', 'open_site']) act(() => shell.dispatch('tray:menu', id))
    expect(act1.togglePause).toHaveBeenCalledOnce()
    expect(act1.searchNow).toHaveBeenCalledOnce()
    expect(act1.onSignOut).toHaveBeenCalledOnce()

    await hook.unmount()
    await settle()
    expect(shell.namesCalled()).toContain('plugin:event|unlisten')
    act(() => shell.dispatch('tray:menu', 'pause'))
    expect(act1.togglePause).toHaveBeenCalledOnce()
  })

  it('removes a listener whose registration finished only after unmount', async () => {
    let finish!: () => void
    const shell = shellWithMenu(() => new Promise<null>((resolve) => (finish = () => resolve(null))))
    const act1 = actions()
    const hook = await renderHook<boolean, void>(client, (paused) => useTrayMenu(paused, act1), false)
    await settle()
    await hook.unmount()
    finish()
    await settle()
    expect(shell.namesCalled()).toContain('plugin:event|unlisten')
    act(() => shell.dispatch('tray:menu', 'sign_out'))
    expect(act1.onSignOut).not.toHaveBeenCalled()
  })

  it('does nothing outside the shell', async () => {
    const fetch = vi.fn()
    vi.stubGlobal('fetch', fetch)
    const hook = await renderHook(client, (paused: boolean) => useTrayMenu(paused, actions()), false)
    await settle()
    await hook.unmount()
    expect(fetch).not.toHaveBeenCalled()
    vi.unstubAllGlobals()
  })
})
