// The components' page scripts, run as the shell injects them: the
// notification object and the link-click catcher, each against a stand-in
// for the shell's command answers.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
// The files the native side embeds, as text.
import notificationScript from '../../platform/components/notification/page_script.js?raw'
import linkClicksScript from '../../platform/components/opener/link_clicks.js?raw'
import { installFakeShell, removeFakeShell, settle, type FakeShell } from './fake-shell'

// Scripts run in the page's global scope, as a user script does.
const runInPage = (source: string): unknown => (0, eval)(source)

interface PageNotification extends EventTarget {
  readonly title: string
  readonly body: string
  onshow: ((event: Event) => void) | null
  onerror: ((event: Event) => void) | null
  close(): void
}
interface NotificationConstructor {
  new (title: string, options?: { title?: string; body?: string }): PageNotification
  readonly permission: string
  readonly maxActions: number
  requestPermission(callback?: (state: string) => void): Promise<string>
}

describe('the notification object', () => {
  let shell: FakeShell

  // The native side calls the script with its settings.
  const inject = (permission: unknown): NotificationConstructor => {
    runInPage(`(${notificationScript})(${JSON.stringify({ permission })});`)
    return (window as unknown as { Notification: NotificationConstructor }).Notification
  }

  const untilEvent = (target: EventTarget, type: string): Promise<Event> =>
    new Promise((resolve) => target.addEventListener(type, resolve, { once: true }))

  beforeEach(() => {
    shell = installFakeShell({
      'plugin:notification|notify': () => null,
      'plugin:notification|request_permission': () => 'granted',
    })
  })
  afterEach(() => {
    delete (window as unknown as { Notification?: unknown }).Notification
    removeFakeShell()
    vi.restoreAllMocks()
  })

  it('replaces the page object and starts in the state the native side gives', () => {
    for (const [given, state] of [
      ['granted', 'granted'],
      ['denied', 'denied'],
      ['default', 'default'],
      ['bogus', 'default'],
      [undefined, 'default'],
    ]) {
      const Notification = inject(given)
      expect(Notification.permission).toBe(state)
      expect(Notification.maxActions).toBe(0)
      expect(Object.keys(window)).not.toContain('Notification')
    }
  })

  it('shows a notification through notify with the title and body', async () => {
    const Notification = inject('granted')
    const onshow = vi.fn()
    const shown = new Notification('Zolva Fenik updated to 1.0.1', {
      title: 'Zolva Fenik updated to 1.0.1',
      body: 'Restarting to finish the update.',
    })
    shown.onshow = onshow
    await untilEvent(shown, 'show')
    expect(onshow).toHaveBeenCalledTimes(1)
    expect(shown.title).toBe('Zolva Fenik updated to 1.0.1')
    expect(shown.body).toBe('Restarting to finish the update.')
    expect(shell.calls.map((c) => [c.command, c.contentType, c.json])).toEqual([
      [
        'plugin:notification|notify',
        'application/json',
        { options: { title: 'Zolva Fenik updated to 1.0.1', body: 'Restarting to finish the update.' } },
      ],
    ])
  })

  it('sends no body when the page gave none', async () => {
    const Notification = inject('granted')
    await untilEvent(new Notification('Fenik is set up'), 'show')
    expect(shell.calls[0]?.json).toEqual({ options: { title: 'Fenik is set up' } })
  })

  it('shows nothing without permission and reports an error that says so', async () => {
    const Notification = inject('denied')
    const refused = new Notification('New match, fit 82', { body: 'x' })
    const error = await untilEvent(refused, 'error')
    expect((error as ErrorEvent).message).toBe('notification: "New match, fit 82" was not shown: permission is "denied"')
    await settle()
    expect(shell.calls).toEqual([])
  })

  it("reports a failed notify as an error event carrying the shell's reason, and writes nothing itself", async () => {
    shell.commands.set('plugin:notification|notify', () => {
      throw 'notification: the desktop did not show "x": no service'
    })
    const warn = vi.spyOn(console, 'warn')
    const Notification = inject('granted')
    const failed = new Notification('x')
    const onerror = vi.fn()
    const onshow = vi.fn()
    failed.onerror = onerror
    failed.onshow = onshow
    const error = await untilEvent(failed, 'error')
    expect(error).toBeInstanceOf(ErrorEvent)
    expect((error as ErrorEvent).message).toBe('notification: the desktop did not show "x": no service')
    expect(onerror).toHaveBeenCalledTimes(1)
    expect(onshow).not.toHaveBeenCalled()
    expect(warn).not.toHaveBeenCalled()
  })

  it('hands the shell one notification at a time, in the order shown, each shown once the shell answered', async () => {
    const answers: { title: string; answer: () => void }[] = []
    shell.commands.set(
      'plugin:notification|notify',
      (args) =>
        new Promise<null>((resolve, reject) => {
          const { title } = (args as { options: { title: string } }).options
          answers.push({ title, answer: () => (title === 'second' ? reject('refused second') : resolve(null)) })
        }),
    )
    const Notification = inject('granted')
    const events: string[] = []
    for (const title of ['first', 'second', 'third']) {
      const note = new Notification(title)
      note.addEventListener('show', () => events.push(`${title} shown`))
      note.addEventListener('error', () => events.push(`${title} failed`))
    }
    for (const title of ['first', 'second', 'third']) {
      await vi.waitFor(() => expect(answers.map((a) => a.title)).toEqual([title]))
      // Nothing else reaches the shell while it holds this one.
      await settle()
      expect(answers).toHaveLength(1)
      answers.shift()!.answer()
    }
    await vi.waitFor(() => expect(events).toHaveLength(3))
    expect(events).toEqual(['first shown', 'second failed', 'third shown'])
    expect(shell.calls.map((c) => (c.json as { options: { title: string } }).options.title)).toEqual(['first', 'second', 'third'])
  })

  it('asks the native side for permission and keeps its answer', async () => {
    const Notification = inject('default')
    const callback = vi.fn()
    await expect(Notification.requestPermission(callback)).resolves.toBe('granted')
    expect(Notification.permission).toBe('granted')
    expect(callback).toHaveBeenCalledWith('granted')
    expect(shell.namesCalled()).toEqual(['plugin:notification|request_permission'])
  })

  it('passes a failed request on to the caller', async () => {
    shell.commands.set('plugin:notification|request_permission', () => {
      throw 'Command plugin:notification|request_permission not allowed by ACL'
    })
    const Notification = inject('default')
    await expect(Notification.requestPermission()).rejects.toBe(
      'Command plugin:notification|request_permission not allowed by ACL',
    )
    expect(Notification.permission).toBe('default')
  })

  it('needs a title, like the browser object', () => {
    const Notification = inject('granted') as unknown as new () => PageNotification
    expect(() => new Notification()).toThrow(TypeError)
  })

  it('fires close once and sends nothing for it', async () => {
    const Notification = inject('granted')
    const shown = new Notification('t')
    await untilEvent(shown, 'show')
    const onclose = vi.fn()
    shown.addEventListener('close', onclose)
    shown.close()
    shown.close()
    expect(onclose).toHaveBeenCalledTimes(1)
    expect(shell.calls).toHaveLength(1)
  })
})

describe('link clicks', () => {
  let shell: FakeShell
  let preventedByScript: boolean[] = []
  const recordPrevented = (event: Event): void => {
    preventedByScript.push(event.defaultPrevented)
    // Keeps the test document from navigating.
    event.preventDefault()
  }

  beforeAll(() => {
    shell = installFakeShell({ 'plugin:opener|open_url': () => null })
    runInPage(linkClicksScript)
    // After the script's listener, so it sees what the script decided.
    window.addEventListener('click', recordPrevented)
  })
  afterAll(() => {
    window.removeEventListener('click', recordPrevented)
    removeFakeShell()
  })
  beforeEach(() => {
    shell.calls.length = 0
    preventedByScript = []
    document.body.innerHTML = ''
  })

  const link = (attributes: Record<string, string>, inner = 'link'): HTMLAnchorElement => {
    const a = document.createElement('a')
    for (const [name, value] of Object.entries(attributes)) a.setAttribute(name, value)
    a.innerHTML = inner
    document.body.append(a)
    return a
  }

  const click = (target: Element, init: MouseEventInit = {}): void => {
    target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0, ...init }))
  }

  const opened = async (): Promise<unknown[]> => {
    await settle()
    return shell.calls.map((c) => {
      expect(c.command).toBe('plugin:opener|open_url')
      return (c.json as { url: string }).url
    })
  }

  const cases: { name: string; attributes: Record<string, string>; init?: MouseEventInit; opens: string | null }[] = [
    { name: 'a new-window link', attributes: { href: 'https://zolva.example/t/1', target: '_blank' }, opens: 'https://zolva.example/t/1' },
    { name: 'a new-window link in capitals', attributes: { href: 'https://zolva.example/', target: '_BLANK' }, opens: 'https://zolva.example/' },
    { name: 'a plain link', attributes: { href: 'https://zolva.example/' }, opens: null },
    { name: 'a plain link with Control', attributes: { href: 'http://example.org/a' }, init: { ctrlKey: true }, opens: 'http://example.org/a' },
    { name: 'a plain link with Shift', attributes: { href: 'https://example.org/' }, init: { shiftKey: true }, opens: 'https://example.org/' },
    { name: 'a link with Meta', attributes: { href: 'https://zolva.example/', target: '_blank' }, init: { metaKey: true }, opens: null },
    { name: 'a link with Alt', attributes: { href: 'https://zolva.example/', target: '_blank' }, init: { altKey: true }, opens: null },
    { name: 'a middle click', attributes: { href: 'https://zolva.example/', target: '_blank' }, init: { button: 1 }, opens: null },
    { name: 'a mail link', attributes: { href: 'mailto:support@zolva.example', target: '_blank' }, opens: 'mailto:support@zolva.example' },
    { name: 'a phone link', attributes: { href: 'tel:+3861234567' }, init: { ctrlKey: true }, opens: 'tel:+3861234567' },
    { name: 'a file link', attributes: { href: 'file:///etc/passwd', target: '_blank' }, opens: null },
    { name: 'a script link', attributes: { href: 'javascript:void(0)', target: '_blank' }, opens: null },
    { name: "the application's own scheme", attributes: { href: 'zolva-fenik://auth', target: '_blank' }, opens: null },
    { name: 'a relative link', attributes: { href: '/t/7?x=1', target: '_blank' }, opens: new URL('/t/7?x=1', location.href).href },
    { name: 'an anchor without href', attributes: { target: '_blank' }, opens: null },
    { name: 'another named target', attributes: { href: 'https://zolva.example/', target: 'side' }, opens: null },
  ]

  it.each(cases)('$name', async ({ attributes, init, opens }) => {
    click(link(attributes), init)
    expect(await opened()).toEqual(opens === null ? [] : [opens])
    expect(preventedByScript).toEqual([opens !== null])
  })

  it('catches clicks on what a link holds', async () => {
    const a = link({ href: 'https://zolva.example/t/2', target: '_blank' }, '<span><b>Open</b></span>')
    click(a.querySelector('b') as Element)
    expect(await opened()).toEqual(['https://zolva.example/t/2'])
  })

  it('leaves clicks that the page handled alone', async () => {
    const a = link({ href: 'https://zolva.example/', target: '_blank' })
    a.addEventListener('click', (event) => event.preventDefault())
    click(a)
    expect(await opened()).toEqual([])
  })

  it('writes a refusal to the console', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    shell.commands.set('plugin:opener|open_url', () => {
      throw 'Not allowed to open url https://zolva.example/'
    })
    click(link({ href: 'https://zolva.example/', target: '_blank' }))
    await settle()
    expect(warn).toHaveBeenCalledWith('opener:', 'https://zolva.example/', '"Not allowed to open url https://zolva.example/"')
    warn.mockRestore()
    shell.commands.set('plugin:opener|open_url', () => null)
  })
})
