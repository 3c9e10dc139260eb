import { notifyManager, type QueryClient } from '@tanstack/react-query'
import { act, useLayoutEffect } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setAccessTokenGetter } from '../../frontend/core/api'
import { createQueryClient } from '../../frontend/core/query-client'
import { useRefreshOnFocus } from '../../frontend/core/refresh-on-focus'
import { useTenderState } from '../../frontend/core/state-query'
import { clearStoredState } from '../../frontend/core/stored-state'
import { fakeApi, json, shellHttpCommands, type FakeApi } from './fake-api'
import { installFakeShell, removeFakeShell } from './fake-shell'
import { renderHook } from './render-hook'

const STORED = { profile: { xp: 20 }, events: [{ id: 'stored-1' }], stats: { pending: 1 } }
const SERVER = { profile: { xp: 85 }, events: [{ id: 'server-1' }, { id: 'server-2' }], stats: { pending: 2 } }

let client: QueryClient
let api: FakeApi

function serve(answer: () => Response | Promise<Response> = () => json(SERVER)): FakeApi {
  api = fakeApi((call) => (call.path === '/api/fenik/state' ? answer() : json({ ok: true })))
  vi.stubGlobal('fetch', api.fetch)
  return api
}

function stateFetches(): number {
  return api.calls.filter((c) => c.path === '/api/fenik/state').length
}

const USER = 'user-1'

function storeCopy(ageMs: number, user: string | null = USER): void {
  window.localStorage.setItem('fenik:state', JSON.stringify({ data: STORED, at: Date.now() - ageMs, user }))
}

function eventIds(data: { events: { id: string }[] } | undefined): string[] | undefined {
  return data?.events.map((e) => e.id)
}

async function advance(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms))
}

interface Props {
  paused: boolean
  enabled?: boolean
}

// Reads what the popover reads while rendering: the query re-renders only
// for the fields its component looked at.
function usePopoverQueries({ paused, enabled = true }: Props) {
  useRefreshOnFocus(enabled)
  const query = useTenderState(enabled, paused, USER)
  void query.error
  return query
}

// The cache tells its observers on a zero-delay timer, which fake timers would
// only run on the next move of the clock; microtasks run as the clock moves.
notifyManager.setScheduler(queueMicrotask)

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  window.localStorage.clear()
  setAccessTokenGetter(async () => 'tok')
  client = createQueryClient()
})

afterEach(() => {
  client.clear()
  removeFakeShell()
  vi.useRealTimers()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  setAccessTokenGetter(async () => null)
})

describe('the stored copy', () => {
  it('10 s old is shown and nothing is fetched until the next poll', async () => {
    serve()
    storeCopy(10_000)
    const hook = await renderHook(client, usePopoverQueries, { paused: false })
    await advance(0)
    expect(eventIds(hook.current().data)).toEqual(['stored-1'])
    expect(stateFetches()).toBe(0)
    await advance(299_000)
    expect(stateFetches()).toBe(0)
    await advance(1_000)
    expect(stateFetches()).toBe(1)
    expect(eventIds(hook.current().data)).toEqual(['server-1', 'server-2'])
    await hook.unmount()
  })

  it('40 s old is shown at once and fetched at once', async () => {
    let answer!: (response: Response) => void
    serve(() => new Promise<Response>((resolve) => (answer = resolve)))
    storeCopy(40_000)
    const hook = await renderHook(client, usePopoverQueries, { paused: false })
    await advance(0)
    expect(stateFetches()).toBe(1)
    expect(eventIds(hook.current().data)).toEqual(['stored-1'])
    answer(json(SERVER))
    await advance(0)
    expect(eventIds(hook.current().data)).toEqual(['server-1', 'server-2'])
    await hook.unmount()
  })

  it('is written back with the time whenever the data changes', async () => {
    serve()
    const hook = await renderHook(client, usePopoverQueries, { paused: false })
    await advance(0)
    const stored = JSON.parse(window.localStorage.getItem('fenik:state')!) as { data: unknown; at: number; user: string }
    expect(stored.at).toBe(Date.now())
    expect(stored.user).toBe(USER)
    expect(stored.data).toEqual(hook.current().data)
    await hook.unmount()
  })

  it.each([
    { name: 'of another user', user: 'user-2' },
    { name: 'of no known user', user: null },
  ])('$name is neither shown nor kept', async ({ user }) => {
    let answer!: (response: Response) => void
    serve(() => new Promise<Response>((resolve) => (answer = resolve)))
    storeCopy(10_000, user)
    const hook = await renderHook(client, usePopoverQueries, { paused: false })
    await advance(0)
    expect(hook.current().data).toBeUndefined()
    expect(window.localStorage.getItem('fenik:state')).toBeNull()
    expect(stateFetches()).toBe(1)
    answer(json(SERVER))
    await advance(0)
    expect(eventIds(hook.current().data)).toEqual(['server-1', 'server-2'])
    await hook.unmount()
  })

  it('is not written back from data the cache dropped before the write', async () => {
    let answer!: (response: Response) => void
    serve(() => new Promise<Response>((resolve) => (answer = resolve)))
    // A layout effect runs before the passive effect that stores the data, so
    // the cache is cleared (as at sign-out) between the render and the write.
    const hook = await renderHook(
      client,
      () => {
        const query = useTenderState(true, false, USER)
        useLayoutEffect(() => {
          if (query.data) client.clear()
        }, [query.data])
        return query
      },
      null,
    )
    await advance(0)
    answer(json(SERVER))
    await advance(0)
    expect(stateFetches()).toBeGreaterThanOrEqual(1)
    expect(window.localStorage.getItem('fenik:state')).toBeNull()
    await hook.unmount()
  })

  // Stored, the copy says it is young; its time is of no use, so it counts as
  // long ago: shown, and fetched anew at once.
  it.each([
    { name: 'a time in the future', at: () => Date.now() + 86_400_000 },
    { name: 'an infinite time', at: () => '1e999' },
    { name: 'a time that is an object', at: () => ({ ms: Date.now() }) },
    { name: 'a time that is a list', at: () => [Date.now()] },
    { name: 'a negative time', at: () => -1 },
  ])('with $name is shown and fetched at once', async ({ at }) => {
    let answer!: (response: Response) => void
    serve(() => new Promise<Response>((resolve) => (answer = resolve)))
    window.localStorage.setItem('fenik:state', `{"data":${JSON.stringify(STORED)},"at":${JSON.stringify(at()).replace('"1e999"', '1e999')},"user":"${USER}"}`)
    const hook = await renderHook(client, usePopoverQueries, { paused: false })
    await advance(0)
    expect(eventIds(hook.current().data)).toEqual(['stored-1'])
    expect(stateFetches()).toBe(1)
    answer(json(SERVER))
    await advance(0)
    expect(eventIds(hook.current().data)).toEqual(['server-1', 'server-2'])
    await hook.unmount()
  })

  it('that cannot be parsed is ignored and the state is fetched', async () => {
    serve()
    window.localStorage.setItem('fenik:state', '{"data":')
    const hook = await renderHook(client, usePopoverQueries, { paused: false })
    await advance(0)
    expect(stateFetches()).toBe(1)
    expect(eventIds(hook.current().data)).toEqual(['server-1', 'server-2'])
    await hook.unmount()
  })

  it('is removed when the storage refuses the new one, so that a later start cannot show an older state', async () => {
    serve()
    storeCopy(40_000)
    const setItem = Storage.prototype.setItem
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === 'fenik:state') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError')
      setItem.call(this, key, value)
    })
    const hook = await renderHook(client, usePopoverQueries, { paused: false })
    await advance(0)
    expect(eventIds(hook.current().data)).toEqual(['server-1', 'server-2'])
    expect(window.localStorage.getItem('fenik:state')).toBeNull()
    await hook.unmount()
  })

  it('is removed by clearStoredState', () => {
    storeCopy(0)
    clearStoredState()
    expect(window.localStorage.getItem('fenik:state')).toBeNull()
  })
})

describe('polling', () => {
  it('fetches every five minutes, not while paused, and a full interval after the pause', async () => {
    serve()
    const hook = await renderHook(client, usePopoverQueries, { paused: false })
    await advance(0)
    expect(stateFetches()).toBe(1)
    await advance(300_000)
    expect(stateFetches()).toBe(2)

    await hook.rerender({ paused: true })
    await advance(900_000)
    expect(stateFetches()).toBe(2)

    await hook.rerender({ paused: false })
    await advance(299_999)
    expect(stateFetches()).toBe(2)
    await advance(1)
    expect(stateFetches()).toBe(3)
    await hook.unmount()
  })

  it('while paused still fetches when the page becomes visible', async () => {
    serve()
    const hook = await renderHook(client, usePopoverQueries, { paused: true })
    await advance(0)
    expect(stateFetches()).toBe(1)
    await act(async () => document.dispatchEvent(new Event('visibilitychange')))
    await advance(0)
    expect(stateFetches()).toBe(2)
    await hook.unmount()
  })

  it('keeps the last data when a poll fails', async () => {
    const answers = [() => json(SERVER), () => json({ error: 'Forbidden' }, { status: 403 })]
    serve(() => answers.shift()!())
    const hook = await renderHook(client, usePopoverQueries, { paused: false })
    await advance(300_000)
    expect(stateFetches()).toBe(2)
    expect(eventIds(hook.current().data)).toEqual(['server-1', 'server-2'])
    expect(hook.current().error).toMatchObject({ status: 403, message: 'Forbidden' })
    await hook.unmount()
  })

  it('keeps the last data, on screen and stored, when a poll answers 200 with a body that is no state', async () => {
    const answers = [() => json(SERVER), () => new Response('[1,2,3]', { status: 200 })]
    serve(() => answers.shift()!())
    const hook = await renderHook(client, usePopoverQueries, { paused: false })
    await advance(0)
    const stored = window.localStorage.getItem('fenik:state')
    expect(eventIds(JSON.parse(stored!).data)).toEqual(['server-1', 'server-2'])
    await advance(300_000)
    expect(stateFetches()).toBe(2)
    expect(eventIds(hook.current().data)).toEqual(['server-1', 'server-2'])
    expect(hook.current().data?.profile.xp).toBe(85)
    expect(hook.current().error).toMatchObject({ status: 200, message: 'Empty state' })
    expect(window.localStorage.getItem('fenik:state')).toBe(stored)
    await hook.unmount()
  })

  it('fetches nothing while disabled', async () => {
    serve()
    const hook = await renderHook(client, usePopoverQueries, { paused: false, enabled: false })
    await advance(600_000)
    await act(async () => document.dispatchEvent(new Event('visibilitychange')))
    expect(stateFetches()).toBe(0)
    await hook.unmount()
  })
})

describe('refresh on focus in the shell', () => {
  it('fetches when the window gains the focus, and stops listening at unmount', async () => {
    const http = shellHttpCommands(serve())
    const shell = installFakeShell({
      ...http,
      app_log: () => null,
      'plugin:event|listen': () => null,
      'plugin:event|unlisten': () => null,
    })
    const hook = await renderHook(client, usePopoverQueries, { paused: true })
    await advance(0)
    expect(stateFetches()).toBe(1)
    expect(shell.calls.find((c) => c.command === 'plugin:event|listen')?.json).toEqual({ event: 'window://focus-changed' })

    await act(async () => shell.dispatch('window://focus-changed', false))
    await advance(0)
    expect(stateFetches()).toBe(1)
    await act(async () => shell.dispatch('window://focus-changed', true))
    await advance(0)
    expect(stateFetches()).toBe(2)

    await hook.unmount()
    await advance(0)
    expect(shell.namesCalled()).toContain('plugin:event|unlisten')
    shell.dispatch('window://focus-changed', true)
    await advance(0)
    expect(stateFetches()).toBe(2)
  })
})
