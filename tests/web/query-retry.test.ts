import { QueryObserver, type QueryClient } from '@tanstack/react-query'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '../../frontend/core/api-error'
import { createQueryClient, retryDelay, shouldRetry } from '../../frontend/core/query-client'

describe('the retry rule', () => {
  it.each([
    { name: 'a 503', error: new ApiError(503, 'Unavailable', null), failures: [0, 1, 2], retried: true },
    { name: 'a 503 after three retries', error: new ApiError(503, 'Unavailable', null), failures: [3, 4], retried: false },
    { name: 'a transport failure', error: new TypeError('network down'), failures: [0, 2], retried: true },
    { name: 'a refusal by the URL scope', error: 'url not allowed on the configured scope: x', failures: [0], retried: true },
    { name: 'a 499', error: new ApiError(499, 'Client closed', null), failures: [0], retried: false },
    { name: 'a 403', error: new ApiError(403, 'Forbidden', null), failures: [0], retried: false },
    { name: '"Not signed in"', error: new ApiError(401, 'Not signed in'), failures: [0], retried: false },
    { name: 'an empty 200 body', error: new ApiError(200, 'Empty state'), failures: [0], retried: false },
    { name: 'a 304 without a kept state', error: new ApiError(304, 'Empty state'), failures: [0], retried: false },
  ])('$name: retried $retried', ({ error, failures, retried }) => {
    for (const count of failures) expect(shouldRetry(count, error)).toBe(retried)
  })

  it('waits 1 s, 2 s, 4 s and never more than 30 s', () => {
    expect([0, 1, 2, 3, 4, 5, 6].map(retryDelay)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000])
  })
})

describe('queries of the query client', () => {
  let client: QueryClient

  beforeEach(() => {
    vi.useFakeTimers()
    client = createQueryClient()
    // What the provider does in the page: listen for focus and going online.
    client.mount()
  })

  afterEach(() => {
    client.unmount()
    client.clear()
    vi.useRealTimers()
  })

  async function attemptTimes(error: unknown, runFor: number): Promise<{ times: number[]; status: string }> {
    const start = Date.now()
    const times: number[] = []
    const observer = new QueryObserver(client, {
      queryKey: ['retry-test'],
      queryFn: () => {
        times.push(Date.now() - start)
        return Promise.reject(error)
      },
    })
    const stop = observer.subscribe(() => undefined)
    await vi.advanceTimersByTimeAsync(runFor)
    const status = observer.getCurrentResult().status
    stop()
    return { times, status }
  }

  it('retry a 503 three times, after 1 s, 2 s and 4 s', async () => {
    const { times, status } = await attemptTimes(new ApiError(503, 'Service Unavailable', null), 60_000)
    expect(times).toEqual([0, 1000, 3000, 7000])
    expect(status).toBe('error')
  })

  it('do not retry a 403', async () => {
    const { times, status } = await attemptTimes(new ApiError(403, 'Forbidden', null), 60_000)
    expect(times).toEqual([0])
    expect(status).toBe('error')
  })

  it('hold a retry back while the page is hidden', async () => {
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
    const start = Date.now()
    const times: number[] = []
    const observer = new QueryObserver(client, {
      queryKey: ['hidden-test'],
      queryFn: () => {
        times.push(Date.now() - start)
        return Promise.reject(new TypeError('offline'))
      },
    })
    const stop = observer.subscribe(() => undefined)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(times).toEqual([0])
    visibility.mockReturnValue('visible')
    window.dispatchEvent(new Event('visibilitychange'))
    await vi.advanceTimersByTimeAsync(0)
    expect(times).toEqual([0, 10_000])
    stop()
    visibility.mockRestore()
  })
})
