// The page's one query cache and the rules its queries share.

import { QueryClient } from '@tanstack/react-query'
import { isApiError } from './api-error'

export const stateQueryKey = ['fenik', 'state'] as const
export const pollIntervalMs = 300_000

const MAX_RETRIES = 3

// An answer below 500 would come back the same however often it is asked
// (and "Not signed in" or an empty body are the page's own verdicts); only
// transport failures and server errors may pass.
export function shouldRetry(failureCount: number, error: unknown): boolean {
  if (isApiError(error) && error.status < 500) return false
  return failureCount < MAX_RETRIES
}

export function retryDelay(failureCount: number): number {
  return Math.min(30_000, 1_000 * 2 ** failureCount)
}

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30_000,
        // The page refreshes on focus and visibility itself (useRefreshOnFocus).
        refetchOnWindowFocus: false,
        retry: shouldRetry,
        retryDelay,
      },
    },
  })
}

export const queryClient: QueryClient = createQueryClient()
