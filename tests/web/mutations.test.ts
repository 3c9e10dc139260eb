import { MutationObserver, QueryObserver, type MutationOptions, type QueryClient } from '@tanstack/react-query'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ApiClient } from '../../frontend/core/api-client'
import { ApiError } from '../../frontend/core/api-error'
import {
  ackReminderOptions,
  decideOptions,
  markSeenOptions,
  runSearchOptions,
  type DecideInput,
} from '../../frontend/core/mutations'
import { normaliseState } from '../../frontend/core/normalise-state'
import { createQueryClient, stateQueryKey } from '../../frontend/core/query-client'
import type { TenderState } from '../../frontend/core/state-types'

const NOW = new Date('2025-03-10T12:00:00.000Z')
const USER = 'user-1'

function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value)
    for (const inner of Object.values(value)) deepFreeze(inner)
  }
  return value
}

// Three lots of one tender, a find snoozed once, and two reminders. Frozen, so
// a change made in place instead of on a copy throws.
function cachedState(): TenderState {
  return deepFreeze(
    normaliseState({
      profile: { xp: 100 },
      events: [
        { id: 'lot-1', tender: { id: 'T9_1' } },
        { id: 'lot-2', tender: { id: 'T9_2' } },
        { id: 'lot-3', tender: { id: 'T9_3' } },
        { id: 'snoozed', snooze_count: 1 },
        { id: 'seen', seen_at: '2025-03-09T00:00:00Z' },
      ],
      reminders: [
        { id: 'r1', due_at: '2025-03-11T00:00:00Z' },
        { id: 'r2', due_at: '2025-03-12T00:00:00Z' },
      ],
      stats: { pending: 2, taken: 5, passed: 1, snoozed: 0 },
    }),
  )
}

interface Deferred<T> {
  promise: Promise<T>
  resolve: (value: T) => void
  reject: (error: unknown) => void
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

// An API whose answers the test gives by hand, one per call.
function manualApi() {
  const answers = {
    decide: [] as Deferred<unknown>[],
    ack: [] as Deferred<void>[],
    seen: [] as Deferred<void>[],
    run: [] as Deferred<unknown>[],
  }
  const api = {
    getState: vi.fn(async () => normaliseState({ events: [{ id: 'from-server' }] })),
    decide: vi.fn(() => {
      const d = deferred<unknown>()
      answers.decide.push(d)
      return d.promise
    }),
    ack: vi.fn(() => {
      const d = deferred<void>()
      answers.ack.push(d)
      return d.promise
    }),
    seen: vi.fn(() => {
      const d = deferred<void>()
      answers.seen.push(d)
      return d.promise
    }),
    run: vi.fn(() => {
      const d = deferred<unknown>()
      answers.run.push(d)
      return d.promise
    }),
    patchSettings: vi.fn(),
    device: vi.fn(),
  }
  return { api: api as unknown as ApiClient & typeof api, answers }
}

let client: QueryClient

function cached(): TenderState {
  return client.getQueryData<TenderState>(stateQueryKey)!
}

function start<TData, TVariables, TContext>(
  options: MutationOptions<TData, unknown, TVariables, TContext>,
  variables: TVariables,
): Promise<TData> {
  return new MutationObserver(client, options).mutate(variables)
}

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve()
}

// A decision's refetch is asked for a task after it settled.
async function nextTask(): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, 0))
  await settle()
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(NOW)
  client = createQueryClient()
})

afterEach(() => {
  client.clear()
  vi.useRealTimers()
})

describe('a decision', () => {
  it('taking three lots with 100 XP shows 130 XP, three more taken, pending not below 0, before any answer', async () => {
    const { api } = manualApi()
    client.setQueryData(stateQueryKey, cachedState())
    const options = decideOptions(client, api, USER)
    for (const id of ['lot-1', 'lot-2', 'lot-3']) void start(options, { id, body: { decision: 'take' } }).catch(() => undefined)
    await settle()
    expect(api.decide).toHaveBeenCalledTimes(3)
    const state = cached()
    expect(state.profile).toMatchObject({ xp: 130, level: 3, next_level_xp: 180 })
    expect(state.stats).toEqual({ pending: 0, taken: 8, passed: 1, snoozed: 0 })
    expect(state.events.map((e) => e.id)).toEqual(['snoozed', 'seen'])
  })

  it.each([
    { decision: 'pass', id: 'lot-1', xp: 103, counter: { passed: 2 } },
    { decision: 'snooze', id: 'lot-1', xp: 101, counter: { snoozed: 1 } },
    { decision: 'snooze', id: 'snoozed', xp: 100, counter: { snoozed: 1 } },
    { decision: 'take', id: 'no-longer-cached', xp: 110, counter: { taken: 6 } },
  ] as const)('$decision of $id gives $xp XP', async ({ decision, id, xp, counter }) => {
    const { api } = manualApi()
    client.setQueryData(stateQueryKey, cachedState())
    void start(decideOptions(client, api, USER), { id, body: { decision } }).catch(() => undefined)
    await settle()
    expect(cached().profile.xp).toBe(xp)
    expect(cached().stats).toMatchObject({ pending: 1, ...counter })
  })

  it("replaces the cached profile with the server's on success, then refetches", async () => {
    const { api, answers } = manualApi()
    client.setQueryData(stateQueryKey, cachedState())
    const done = start(decideOptions(client, api, USER), { id: 'lot-1', body: { decision: 'take' } })
    await settle()
    const serverProfile = normaliseState({ profile: { xp: 500, name: 'Server' } }).profile
    answers.decide[0]!.resolve({ ok: true, profile: serverProfile })
    await done
    await nextTask()
    expect(api.getState).not.toHaveBeenCalled() // nothing observes the query, so it is only marked stale
    expect(client.getQueryState(stateQueryKey)?.isInvalidated).toBe(true)
    expect(cached().profile).toEqual(serverProfile)
    expect(cached().events.map((e) => e.id)).toEqual(['lot-2', 'lot-3', 'snoozed', 'seen'])
  })

  it('keeps the cached profile when the answer has none', async () => {
    const { api, answers } = manualApi()
    client.setQueryData(stateQueryKey, cachedState())
    const done = start(decideOptions(client, api, USER), { id: 'lot-1', body: { decision: 'take' } })
    await settle()
    const optimistic = cached().profile
    answers.decide[0]!.resolve({ ok: true, profile: null })
    await done
    expect(cached().profile).toBe(optimistic)
    expect(cached().profile.xp).toBe(110)
  })

  it('answered 500 brings the find back, then the state is refetched', async () => {
    const { api, answers } = manualApi()
    const before = cachedState()
    client.setQueryData(stateQueryKey, before)
    const observer = observeState(api)
    await settle()
    api.getState.mockClear()
    const done = start(decideOptions(client, api, USER), { id: 'lot-1', body: { decision: 'take' } })
    await settle()
    expect(cached().events.map((e) => e.id)).not.toContain('lot-1')
    answers.decide[0]!.reject(new ApiError(500, 'Server Error', null))
    await expect(done).rejects.toMatchObject({ status: 500 })
    await nextTask()
    expect(api.getState).toHaveBeenCalledTimes(1)
    observer()
  })

  it('answered 500 restores exactly the snapshot', async () => {
    const { api, answers } = manualApi()
    const before = cachedState()
    client.setQueryData(stateQueryKey, before)
    const done = start(decideOptions(client, api, USER), { id: 'lot-1', body: { decision: 'take' } })
    await settle()
    answers.decide[0]!.reject(new TypeError('network down'))
    await expect(done).rejects.toBeInstanceOf(TypeError)
    expect(cached()).toEqual(before)
  })

  it('answered 409 keeps the find removed', async () => {
    const { api, answers } = manualApi()
    client.setQueryData(stateQueryKey, cachedState())
    const done = start(decideOptions(client, api, USER), { id: 'lot-1', body: { decision: 'take' } })
    await settle()
    answers.decide[0]!.reject(new ApiError(409, 'Event already decided', { error: 'Event already decided' }))
    await expect(done).rejects.toMatchObject({ status: 409 })
    await nextTask()
    expect(cached().events.map((e) => e.id)).not.toContain('lot-1')
    expect(cached().profile.xp).toBe(110)
    expect(client.getQueryState(stateQueryKey)?.isInvalidated).toBe(true)
  })

  it('fetches the state once the last decision in flight has settled, not while others are unanswered', async () => {
    const { api, answers } = manualApi()
    client.setQueryData(stateQueryKey, cachedState())
    const observer = observeState(api)
    await settle()
    api.getState.mockClear()
    const options = decideOptions(client, api, USER)
    const done = ['lot-1', 'lot-2', 'lot-3'].map((id) => start(options, { id, body: { decision: 'take' } }).catch(() => undefined))
    await settle()
    answers.decide[0]!.resolve({ ok: true })
    answers.decide[2]!.reject(new ApiError(500, 'Server Error', null))
    await Promise.all([done[0], done[2]])
    await nextTask()
    expect(api.getState).not.toHaveBeenCalled()
    answers.decide[1]!.resolve({ ok: true })
    await done[1]
    await nextTask()
    expect(api.getState).toHaveBeenCalledTimes(1)
    observer()
  })

  it('with two lots failing, each restores its own snapshot', async () => {
    const { api, answers } = manualApi()
    client.setQueryData(stateQueryKey, cachedState())
    const options = decideOptions(client, api, USER)
    const first = start(options, { id: 'lot-1', body: { decision: 'take' } })
    await settle()
    const second = start(options, { id: 'lot-2', body: { decision: 'take' } })
    await settle()
    expect(cached().profile.xp).toBe(120)
    answers.decide[1]!.reject(new ApiError(503, 'Unavailable', null))
    await expect(second).rejects.toMatchObject({ status: 503 })
    expect(cached().profile.xp).toBe(110)
    expect(cached().events.map((e) => e.id)).toEqual(['lot-2', 'lot-3', 'snoozed', 'seen'])
    answers.decide[0]!.reject(new ApiError(503, 'Unavailable', null))
    await expect(first).rejects.toMatchObject({ status: 503 })
    expect(cached().profile.xp).toBe(100)
  })

  it('without a cached state still sends the request and changes nothing', async () => {
    const { api, answers } = manualApi()
    const done = start(decideOptions(client, api, USER), { id: 'x', body: { decision: 'pass' } } satisfies DecideInput)
    await settle()
    expect(api.decide).toHaveBeenCalledWith(USER, 'x', { decision: 'pass' })
    answers.decide[0]!.reject(new ApiError(500, 'Server Error', null))
    await expect(done).rejects.toBeInstanceOf(ApiError)
    expect(client.getQueryData(stateQueryKey)).toBeUndefined()
  })

  it('cancels a state fetch in flight so it cannot overwrite the change', async () => {
    const { api } = manualApi()
    client.setQueryData(stateQueryKey, cachedState())
    const slow = deferred<TenderState>()
    api.getState.mockImplementationOnce(() => slow.promise)
    void client.fetchQuery({ queryKey: stateQueryKey, queryFn: () => api.getState(USER), staleTime: 0 }).catch(() => undefined)
    await settle()
    void start(decideOptions(client, api, USER), { id: 'lot-1', body: { decision: 'take' } }).catch(() => undefined)
    await settle()
    slow.resolve(normaliseState({ events: [{ id: 'lot-1' }] }))
    await settle()
    expect(cached().events.map((e) => e.id)).not.toContain('lot-1')
  })
})

describe('an acknowledgement', () => {
  it('shows at once and answered 404 stays acknowledged', async () => {
    const { api, answers } = manualApi()
    client.setQueryData(stateQueryKey, cachedState())
    const done = start(ackReminderOptions(client, api, USER), 'r1')
    await settle()
    expect(cached().reminders.map((r) => r.acked_at)).toEqual([NOW.toISOString(), null])
    answers.ack[0]!.reject(new ApiError(404, 'Reminder not found', { error: 'Reminder not found' }))
    await expect(done).rejects.toMatchObject({ status: 404 })
    expect(cached().reminders.map((r) => r.acked_at)).toEqual([NOW.toISOString(), null])
    expect(client.getQueryState(stateQueryKey)?.isInvalidated).toBe(true)
  })

  it('answered 500 is rolled back', async () => {
    const { api, answers } = manualApi()
    const before = cachedState()
    client.setQueryData(stateQueryKey, before)
    const done = start(ackReminderOptions(client, api, USER), 'r2')
    await settle()
    answers.ack[0]!.reject(new ApiError(500, 'Server Error', null))
    await expect(done).rejects.toMatchObject({ status: 500 })
    expect(cached()).toEqual(before)
    expect(client.getQueryState(stateQueryKey)?.isInvalidated).toBe(true)
  })
})

describe('seen marks', () => {
  it('set seen_at on unseen cached events only, and are not rolled back', async () => {
    const { api, answers } = manualApi()
    client.setQueryData(stateQueryKey, cachedState())
    const done = start(markSeenOptions(client, api, USER), ['lot-1', 'seen', 'unknown'])
    await settle()
    const seen = Object.fromEntries(cached().events.map((e) => [e.id, e.seen_at]))
    expect(seen).toEqual({
      'lot-1': NOW.toISOString(),
      'lot-2': null,
      'lot-3': null,
      snoozed: null,
      seen: '2025-03-09T00:00:00Z',
    })
    answers.seen[0]!.reject(new ApiError(500, 'Server Error', null))
    await expect(done).rejects.toMatchObject({ status: 500 })
    expect(cached().events[0]!.seen_at).toBe(NOW.toISOString())
    expect(client.getQueryState(stateQueryKey)?.isInvalidated).toBe(false)
  })

  it('of no ids change nothing', async () => {
    const { api, answers } = manualApi()
    const before = cachedState()
    client.setQueryData(stateQueryKey, before)
    const done = start(markSeenOptions(client, api, USER), [])
    await settle()
    expect(cached()).toBe(before)
    answers.seen[0]!.resolve()
    await done
    expect(api.seen).toHaveBeenCalledWith(USER, [])
  })
})

describe('a search run', () => {
  it.each([
    { name: 'succeeds', settle: (d: Deferred<unknown>) => d.resolve({ find: 2 }) },
    { name: 'fails', settle: (d: Deferred<unknown>) => d.reject(new ApiError(500, 'Server Error', null)) },
  ])('refetches the state when it $name, without changing it first', async ({ settle: answer }) => {
    const { api, answers } = manualApi()
    const before = cachedState()
    client.setQueryData(stateQueryKey, before)
    const done = start(runSearchOptions(client, api, USER), undefined).catch(() => undefined)
    await settle()
    expect(cached()).toBe(before)
    answer(answers.run[0]!)
    await done
    expect(client.getQueryState(stateQueryKey)?.isInvalidated).toBe(true)
  })
})

// Keeps the state query observed, as the mounted popover does, so that an
// invalidation fetches at once.
function observeState(api: ApiClient): () => void {
  const observer = new QueryObserver(client, { queryKey: stateQueryKey, queryFn: () => api.getState(USER), staleTime: Infinity })
  return observer.subscribe(() => undefined)
}

type ManualApi = ReturnType<typeof manualApi>

describe('the refetch after a mutation', () => {
  it.each([
    {
      name: 'a decision',
      run: ({ api, answers }: ManualApi) => {
        const done = start(decideOptions(client, api, USER), { id: 'lot-1', body: { decision: 'take' } })
        return { done, answer: () => answers.decide[0]!.resolve({ profile: cachedState().profile }) }
      },
    },
    {
      name: 'an acknowledgement',
      run: ({ api, answers }: ManualApi) => {
        const done = start(ackReminderOptions(client, api, USER), 'r1')
        return { done, answer: () => answers.ack[0]!.resolve() }
      },
    },
    {
      name: 'a search run',
      run: ({ api, answers }: ManualApi) => {
        const done = start(runSearchOptions(client, api, USER), undefined)
        return { done, answer: () => answers.run[0]!.resolve({ find: 1 }) }
      },
    },
  ])('is not waited for: $name settles while the state fetch hangs', async ({ run }) => {
    const manual = manualApi()
    client.setQueryData(stateQueryKey, cachedState())
    const stopObserving = observeState(manual.api)
    await settle()
    // The state endpoint never answers, as when the page is hidden and the
    // library holds its retries back.
    const hanging = deferred<TenderState>()
    manual.api.getState.mockClear()
    manual.api.getState.mockImplementation(() => hanging.promise)
    const { done, answer } = run(manual)
    await settle()
    answer()
    let settled = false
    void done.then(() => (settled = true))
    // The state never answers: a mutation that waited for it would never settle.
    await vi.waitFor(() => expect(settled).toBe(true))
    expect(manual.api.getState).toHaveBeenCalled()
    stopObserving()
    hanging.resolve(cachedState())
  })
})
