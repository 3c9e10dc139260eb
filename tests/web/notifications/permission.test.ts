import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeShell, removeFakeShell, settle, type FakeShell } from '../fake-shell'
import { installBrowserNotification, loadPage } from './fixtures'
import { injectShellNotification, removeShellNotification } from './page-notification'

const IS_GRANTED = 'plugin:notification|is_permission_granted'
const REQUEST = 'plugin:notification|request_permission'
const NOTIFY = 'plugin:notification|notify'

afterEach(() => {
  removeShellNotification()
  removeFakeShell()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

describe('outside the shell', () => {
  it('answers false without a notification object', async () => {
    const { ensurePermission } = await loadPage()
    expect(await ensurePermission()).toBe(false)
  })

  it('asks the browser while its permission is "default", every time', async () => {
    const { Notification } = installBrowserNotification('default')
    Notification.answer = 'default'
    const { ensurePermission } = await loadPage()
    expect(await ensurePermission()).toBe(false)
    Notification.answer = 'granted'
    expect(await ensurePermission()).toBe(true)
    expect(Notification.requestPermission).toHaveBeenCalledTimes(2)
    // Granted now: the browser remembers, nothing is asked.
    expect(await ensurePermission()).toBe(true)
    expect(Notification.requestPermission).toHaveBeenCalledTimes(2)
  })

  it('shows a notification with its body in the options', async () => {
    const { shown } = installBrowserNotification('granted')
    const { showNotification } = await loadPage()
    await showNotification({ title: 'T', body: 'B' })
    expect(shown).toEqual([{ title: 'T', options: { body: 'B' } }])
  })
})

describe('in the shell', () => {
  let shell: FakeShell

  beforeEach(() => {
    shell = installFakeShell({ [NOTIFY]: () => null })
  })

  const cases: {
    name: string
    permission: 'granted' | 'denied' | 'default'
    granted?: boolean
    request?: string
    answer: boolean
    asked: string[]
  }[] = [
    { name: 'granted by the object', permission: 'granted', answer: true, asked: [] },
    { name: 'granted by the component', permission: 'default', granted: true, answer: true, asked: [IS_GRANTED] },
    {
      name: 'granted when requested',
      permission: 'default',
      granted: false,
      request: 'granted',
      answer: true,
      asked: [IS_GRANTED, REQUEST],
    },
    { name: 'refused when requested', permission: 'default', granted: false, request: 'denied', answer: false, asked: [IS_GRANTED, REQUEST] },
    { name: 'denied by the object', permission: 'denied', request: 'denied', answer: false, asked: [REQUEST] },
  ]

  it.each(cases)('$name: settled once for the page', async ({ permission, granted, request, answer, asked }) => {
    shell.commands.set(IS_GRANTED, () => granted)
    shell.commands.set(REQUEST, () => request)
    injectShellNotification(permission)
    const { ensurePermission } = await loadPage()
    expect(await ensurePermission()).toBe(answer)
    expect(await ensurePermission()).toBe(answer)
    expect(shell.namesCalled().filter((name) => name !== 'app_log')).toEqual(asked)
  })

  it('says once in the log that no notification will be shown when it is not permitted', async () => {
    shell.commands.set(REQUEST, () => 'denied')
    shell.commands.set('app_log', () => null)
    injectShellNotification('denied')
    const { ensurePermission, showNotification } = await loadPage()
    vi.spyOn(console, 'log').mockImplementation(() => undefined)
    expect(await ensurePermission()).toBe(false)
    await showNotification({ title: 'T', body: 'B' })
    const lines = () => shell.calls.filter((c) => c.command === 'app_log').map((c) => c.json)
    await vi.waitFor(() => expect(lines()).toHaveLength(1))
    await settle()
    expect(lines()).toEqual([{ line: 'notify: notifications are not permitted; none will be shown' }])
  })

  it('asks once for callers that overlap the first answer', async () => {
    shell.commands.set(IS_GRANTED, () => true)
    injectShellNotification('default')
    const { ensurePermission } = await loadPage()
    expect(await Promise.all([ensurePermission(), ensurePermission()])).toEqual([true, true])
    expect(shell.namesCalled()).toEqual([IS_GRANTED])
  })

  it('hands a failed question to the caller and asks again next time', async () => {
    shell.commands.set(IS_GRANTED, () => {
      throw 'not allowed'
    })
    injectShellNotification('default')
    const { ensurePermission } = await loadPage()
    await expect(ensurePermission()).rejects.toBe('not allowed')
    shell.commands.set(IS_GRANTED, () => true)
    expect(await ensurePermission()).toBe(true)
  })

  it('shows through the notification component with title and body', async () => {
    injectShellNotification('granted')
    const { showNotification } = await loadPage()
    await showNotification({ title: 'Zolva Fenik updated to 1.0.1', body: 'Restarting to finish the update.' })
    await vi.waitFor(() => expect(shell.namesCalled()).toEqual([NOTIFY]))
    expect(shell.calls[0]?.json).toEqual({
      options: { title: 'Zolva Fenik updated to 1.0.1', body: 'Restarting to finish the update.' },
    })
  })
})
