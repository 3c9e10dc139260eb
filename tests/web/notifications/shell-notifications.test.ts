// Notifications in the shell, through the notification object the shell
// injects: a notification is shown once the desktop has it, a refusal fails
// the show, and a run shows its items one after another.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Prefs } from '../../../frontend/core/prefs'
import { installFakeShell, removeFakeShell, settle, type FakeShell } from '../fake-shell'
import { MemoryStorage, useStorage } from '../storage'
import { award, competitor, find, loadPage, state, type NotifyModule } from './fixtures'
import { injectShellNotification, removeShellNotification } from './page-notification'

const NOTIFY = 'plugin:notification|notify'
const ALL: Prefs = { notifyMode: 'all', quietEnabled: false }
const RUNNING = { account: 'user-1', first: false, paused: false }

// The desktop's answers, held until the test gives them.
interface Held {
  title: string
  accept: () => void
  refuse: (reason: string) => void
}

let shell: FakeShell
let held: Held[]
let page: NotifyModule

function titleOf(args: unknown): string {
  return (args as { options: { title: string } }).options.title
}

beforeEach(async () => {
  useStorage(new MemoryStorage())
  held = []
  shell = installFakeShell({
    app_log: () => null,
    [NOTIFY]: (args) =>
      new Promise((resolve, reject) => held.push({ title: titleOf(args), accept: () => resolve(null), refuse: reject })),
  })
  injectShellNotification('granted')
  page = await loadPage()
})

afterEach(() => {
  removeShellNotification()
  removeFakeShell()
  vi.restoreAllMocks()
})

// The lines the page sent to the log file.
function logged(): string[] {
  return shell.calls.filter((c) => c.command === 'app_log').map((c) => (c.json as { line: string }).line)
}

async function nextHeld(): Promise<Held> {
  await vi.waitFor(() => expect(held).toHaveLength(1))
  return held.shift()!
}

describe('showNotification', () => {
  it('completes only when the desktop has the notification', async () => {
    let done = false
    const showing = page.showNotification({ title: 'Fenik is set up', body: 'Found 2 tenders that fit you.' }).then(() => {
      done = true
    })
    const note = await nextHeld()
    await settle()
    expect(done).toBe(false)
    note.accept()
    await showing
    expect(shell.calls.map((c) => c.json)).toEqual([{ options: { title: 'Fenik is set up', body: 'Found 2 tenders that fit you.' } }])
  })

  it("fails with the shell's reason when the desktop refuses it", async () => {
    const showing = page.showNotification({ title: 'Fenik is set up', body: '' })
    ;(await nextHeld()).refuse('notification: the desktop did not show "Fenik is set up": no service')
    await expect(showing).rejects.toThrow('notification: the desktop did not show "Fenik is set up": no service')
  })
})

describe('a notification that is not shown', () => {
  const TITLE = 'Fenik reached level 2'
  const cases: { name: string; refuse?: string; askFails?: string }[] = [
    { name: 'the bridge refuses its text', refuse: 'command plugin:notification|notify: the body is not valid JSON' },
    { name: 'the desktop does not answer in time', refuse: `notification: the desktop did not answer for "${TITLE}" in time` },
    { name: 'the permission question fails', askFails: 'plugin:notification|is_permission_granted: not allowed' },
  ]

  it.each(cases)('is logged once, with its title and why, when $name', async ({ refuse, askFails }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    if (askFails !== undefined) {
      removeShellNotification()
      injectShellNotification('default')
      shell.commands.set('plugin:notification|is_permission_granted', () => {
        throw askFails
      })
      page = await loadPage()
    }
    const items = page.notifyNew(state({ level: 2 }), ALL, RUNNING)
    if (refuse !== undefined) (await nextHeld()).refuse(refuse)
    expect((await items).map((item) => item.title)).toEqual([TITLE])
    const line = `notify: "${TITLE}" was not shown: ${refuse ?? askFails}`
    await vi.waitFor(() => expect(logged()).toEqual([line]))
    await settle()
    expect(logged()).toEqual([line])
  })

  it('is sent with every lone surrogate of its text made U+FFFD', async () => {
    const showing = page.showNotification({ title: 'Award \ud800', body: 'a\udc00b \u{1F1F1}\u{1F1FB}' })
    ;(await nextHeld()).accept()
    await showing
    expect(shell.calls.map((c) => c.json)).toEqual([{ options: { title: 'Award \ufffd', body: 'a\ufffdb \u{1F1F1}\u{1F1FB}' } }])
  })
})

describe('notifyNew', () => {
  const run = () =>
    state({
      events: [find('f1', { fit: 90 }), award('a1', { won: true, title: 'RB 1', value: 1000 }), competitor('c1', { company: 'Rival' })],
      level: 4,
    })
  const TITLES = ['New match, fit 90', 'You won RB 1', 'A competitor is active in your niche', 'Fenik reached level 4']

  it('shows the items one after another, each once the desktop has the one before', async () => {
    const items = page.notifyNew(run(), ALL, RUNNING)
    for (const title of TITLES) {
      const note = await nextHeld()
      expect(note.title).toBe(title)
      // Nothing more reaches the desktop until it has this one.
      await settle()
      expect(held).toEqual([])
      note.accept()
    }
    expect((await items).map((item) => item.title)).toEqual(TITLES)
  })

  it("shows nothing more once the account's session has ended, asked before each item", async () => {
    const ended = new AbortController()
    const items = page.notifyNew(run(), ALL, { ...RUNNING, ended: ended.signal })
    ;(await nextHeld()).accept()
    const second = await nextHeld()
    // The session ends while the desktop still has the second one.
    ended.abort()
    second.accept()
    expect((await items).map((item) => item.title)).toEqual(TITLES)
    await settle()
    expect(shell.calls.map((c) => titleOf(c.json))).toEqual(TITLES.slice(0, 2))
  })

  it('warns "notify" once for each item the desktop refuses, with its reason, and goes on to the next', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const items = page.notifyNew(run(), ALL, RUNNING)
    for (const title of TITLES) {
      const note = await nextHeld()
      if (title === 'Fenik reached level 4') note.accept()
      else note.refuse(`notification: the desktop did not show "${note.title}": no service`)
    }
    expect(await items).toHaveLength(4)
    expect(warn.mock.calls.map(([tag, err]) => [tag, (err as Error).message])).toEqual(
      TITLES.slice(0, 3).map((title) => ['notify', `notification: the desktop did not show "${title}": no service`]),
    )
  })
})
