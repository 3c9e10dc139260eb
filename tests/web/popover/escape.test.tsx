// Escape in the signed-in popover, inside the shell: it hides the popover,
// and a hide that fails is left to the page's error hooks.

import { QueryClientProvider, notifyManager } from '@tanstack/react-query'
import { act } from 'react'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { setAccessTokenGetter } from '../../../frontend/core/api'
import { createQueryClient } from '../../../frontend/core/query-client'
import { MainPopover } from '../../../frontend/popover/main-popover'
import type { AuthSession } from '../../../frontend/session'
import { fakeApi, json } from '../fake-api'
import { removeFakeShell, settle, type CommandHandler, type FakeShell } from '../fake-shell'
import { mount, type Mounted } from './mount'
import { installPopoverShell, preparePopoverDocument } from './popover-setup'

const SESSION = { user: { id: 'user-1', email: 'ana@firm.example' } } as unknown as AuthSession

notifyManager.setScheduler(queueMicrotask)

type RejectionListener = (reason: unknown) => void
// The test runner's process; this file is typed as page code, without Node's
// types.
const runner = (globalThis as unknown as {
  process: {
    listeners(event: 'unhandledRejection'): RejectionListener[]
    removeAllListeners(event: 'unhandledRejection'): void
    on(event: 'unhandledRejection', listener: RejectionListener): void
    once(event: 'unhandledRejection', listener: RejectionListener): void
  }
}).process

let shell: FakeShell
let popover: Mounted | undefined
// The test runner's own listeners, while a test takes the process's
// unhandled rejections for itself.
let runnerListeners: RejectionListener[] = []

function inShell(hide: CommandHandler): void {
  const api = fakeApi(() => json({ profile: { user_id: 'user-1', markets: ['LV'] }, events: [] }))
  shell = installPopoverShell(api, { hide_popover: hide })
}

async function mountPopover(): Promise<void> {
  const client = createQueryClient()
  await act(async () => {
    popover = mount(
      <QueryClientProvider client={client}>
        <MainPopover session={SESSION} autostart={null} version={null} />
      </QueryClientProvider>,
    )
  })
  await settle()
}

function press(key: string, target: EventTarget = window): void {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
}

function hides(): number {
  return shell.namesCalled().filter((name) => name === 'hide_popover').length
}

// In the page a rejection nobody handles reaches the "unhandledrejection"
// hook; under the test runner it is the process's event.
function nextUnhandledRejection(): Promise<unknown> {
  runnerListeners = runner.listeners('unhandledRejection')
  runner.removeAllListeners('unhandledRejection')
  return new Promise((resolve) => runner.once('unhandledRejection', resolve))
}

beforeEach(() => {
  preparePopoverDocument()
  setAccessTokenGetter(async () => 'tok')
})

afterEach(() => {
  popover?.unmount()
  popover = undefined
  if (runnerListeners.length > 0) {
    runner.removeAllListeners('unhandledRejection')
    for (const listener of runnerListeners.splice(0)) runner.on('unhandledRejection', listener)
  }
  removeFakeShell()
  setAccessTokenGetter(async () => null)
  vi.restoreAllMocks()
})

it('hides the popover on Escape pressed anywhere in the page, and only while it is mounted', async () => {
  inShell(() => null)
  await mountPopover()
  press('Enter')
  press('a', document.body)
  await settle()
  expect(hides()).toBe(0)

  press('Escape', popover!.container.querySelector('.tab') ?? document.body)
  await settle()
  expect(hides()).toBe(1)
  expect(shell.calls.find((c) => c.command === 'hide_popover')?.json).toEqual({})

  popover!.unmount()
  popover = undefined
  press('Escape')
  await settle()
  expect(hides()).toBe(1)
})

it('leaves a failed hide to the error hooks, with its reason', async () => {
  inShell(() => {
    throw 'window not found: popover'
  })
  await mountPopover()
  const unhandled = nextUnhandledRejection()
  press('Escape')
  expect(await unhandled).toBe('window not found: popover')
})
