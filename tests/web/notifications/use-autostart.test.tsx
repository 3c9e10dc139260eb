import { act, createElement } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { useAutostart, type AutostartControl } from '../../../frontend/notifications'
import { installFakeShell, removeFakeShell, settle, type FakeShell } from '../fake-shell'

globalThis.IS_REACT_ACT_ENVIRONMENT = true

const IS_ENABLED = 'plugin:autostart|is_enabled'
const ENABLE = 'plugin:autostart|enable'
const DISABLE = 'plugin:autostart|disable'

let root: Root | undefined
let control: AutostartControl | null = null

async function mount(): Promise<void> {
  function Probe(): null {
    control = useAutostart()
    return null
  }
  root = createRoot(document.createElement('div'))
  await act(async () => root?.render(createElement(Probe)))
  await act(settle)
}

afterEach(async () => {
  await act(async () => root?.unmount())
  root = undefined
  control = null
  removeFakeShell()
  vi.restoreAllMocks()
})

function shellWith(commands: Record<string, (args: unknown) => unknown>): FakeShell {
  return installFakeShell(commands)
}

it('is null outside the shell', async () => {
  await mount()
  expect(control).toBeNull()
})

it('is null in the shell when the system setting cannot be read', async () => {
  shellWith({
    [IS_ENABLED]: () => {
      throw 'no launch agent'
    },
  })
  await mount()
  expect(control).toBeNull()
})

describe('in the shell', () => {
  it('follows the system setting, then the switch', async () => {
    const shell = shellWith({ [IS_ENABLED]: () => true, [DISABLE]: () => null })
    await mount()
    expect(control?.enabled).toBe(true)
    await act(async () => control?.set(false))
    expect(control?.enabled).toBe(false)
    await act(settle)
    expect(control?.enabled).toBe(false)
    expect(shell.namesCalled()).toEqual([IS_ENABLED, DISABLE])
  })

  it('moves the switch at once and back with a warning when the system refuses', async () => {
    shellWith({
      [IS_ENABLED]: () => false,
      [ENABLE]: () => {
        throw 'not permitted'
      },
    })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    await mount()
    act(() => control?.set(true))
    expect(control?.enabled).toBe(true)
    await act(settle)
    expect(control?.enabled).toBe(false)
    expect(warn).toHaveBeenCalledWith('autostart', 'not permitted')
  })
})
