import { afterEach, describe, expect, it, vi } from 'vitest'
import { hasNativeMenus, popupMenu, separator } from '../../../frontend/popover/native-menus'
import { installFakeShell, removeFakeShell } from '../fake-shell'

afterEach(() => {
  removeFakeShell()
})

const items = [{ id: 'take', text: 'Take', action: vi.fn() }, separator]

describe('popupMenu', () => {
  it.each([
    { where: 'at a point', position: { x: 12, y: 30 }, at: { x: 12, y: 30 } },
    { where: '4 px under a box', position: new DOMRect(100, 20, 26, 26), at: { x: 100, y: 50 } },
    { where: 'at the cursor', position: undefined, at: null },
  ])('pops the menu up $where, then frees it', async ({ position, at }) => {
    const shell = installFakeShell({
      'plugin:menu|new': () => 3,
      'plugin:menu|popup': () => null,
      'plugin:resources|close': () => null,
    })
    await popupMenu(items, position)
    expect(shell.calls.map((call) => [call.command, call.json])).toEqual([
      ['plugin:menu|new', { items: [{ id: 'take', text: 'Take', enabled: true }, { item: 'Separator' }] }],
      ['plugin:menu|popup', { rid: 3, at }],
      ['plugin:resources|close', { rid: 3 }],
    ])
  })

  it('a menu that cannot be shown rejects, and is freed all the same', async () => {
    const shell = installFakeShell({
      'plugin:menu|new': () => 3,
      'plugin:menu|popup': () => {
        throw 'no window to show it in'
      },
      'plugin:resources|close': () => null,
    })
    await expect(popupMenu(items, { x: 1, y: 1 })).rejects.toBe('no window to show it in')
    expect(shell.namesCalled()).toEqual(['plugin:menu|new', 'plugin:menu|popup', 'plugin:resources|close'])
  })

  it('closes the menu that is up once its signal aborts, and runs nothing chosen meanwhile', async () => {
    const take = vi.fn()
    let answer: (chosen: string | null) => void = () => undefined
    const shell = installFakeShell({
      'plugin:menu|new': () => 3,
      'plugin:menu|popup': () => new Promise((resolve) => (answer = resolve)),
      // The native side closes it; an item had just been chosen.
      'plugin:resources|close': () => {
        answer('take')
        return null
      },
    })
    const gone = new AbortController()
    const shown = popupMenu([{ id: 'take', text: 'Take', action: take }], { x: 1, y: 1 }, gone.signal)
    await vi.waitFor(() => expect(shell.namesCalled()).toEqual(['plugin:menu|new', 'plugin:menu|popup']))
    gone.abort()
    await shown
    expect(shell.namesCalled()).toEqual(['plugin:menu|new', 'plugin:menu|popup', 'plugin:resources|close'])
    expect(take).not.toHaveBeenCalled()
  })

  it('never pops up a menu whose signal aborted before it was made', async () => {
    const shell = installFakeShell({ 'plugin:menu|new': () => 3, 'plugin:resources|close': () => null })
    const gone = new AbortController()
    const shown = popupMenu(items, undefined, gone.signal)
    gone.abort()
    await shown
    expect(shell.namesCalled()).toEqual(['plugin:menu|new', 'plugin:resources|close'])
  })

  it('exists only in the shell', async () => {
    expect(hasNativeMenus()).toBe(false)
    await expect(popupMenu(items)).rejects.toMatch(/not running inside the shell$/)
    installFakeShell()
    expect(hasNativeMenus()).toBe(true)
  })
})
