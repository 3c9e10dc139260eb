// The state query: the one cached copy of the state document, shown at once
// from the stored copy, polled every five minutes unless paused.

import { queryOptions, useQuery, useQueryClient, type UseQueryResult } from '@tanstack/react-query'
import { useEffect, useState } from 'react'
import type { ApiClient } from './api-client'
import { apiClient } from './api'
import { pollIntervalMs, stateQueryKey } from './query-client'
import type { TenderState } from './state-types'
import { readStoredState, writeStoredState, type StoredState } from './stored-state'

export function stateQueryOptions(api: ApiClient, stored: StoredState | null, enabled: boolean, paused: boolean, user: string) {
  return queryOptions<TenderState>({
    queryKey: stateQueryKey,
    queryFn: () => api.getState(user),
    enabled,
    // Marked as fetched when it was stored: a young copy counts as fresh and
    // is not refetched at mount, an old one is shown and refetched at once.
    initialData: stored ? stored.data : undefined,
    initialDataUpdatedAt: stored ? stored.at : undefined,
    refetchInterval: paused ? false : pollIntervalMs,
    // The popover is hidden most of the time; the tray pet still needs news.
    refetchIntervalInBackground: true,
  })
}

// `user` is the signed-in user's id: the stored copy is shown and written for
// that user only. While `store` is false (the popover could not draw the
// state) nothing is written, so a start never shows a copy that broke it.
export function useTenderState(enabled: boolean, paused: boolean, user: string, store = true): UseQueryResult<TenderState> {
  const client = useQueryClient()
  const [stored] = useState(() => readStoredState(user))
  const query = useQuery(stateQueryOptions(apiClient, stored, enabled, paused, user))
  const { data } = query
  useEffect(() => {
    if (!data || !store) return
    // In a task of its own: the text of a large state takes a while to make,
    // and the render that showed the state has held the page long enough.
    // Newer data takes the place of data not yet written.
    const write = setTimeout(() => {
      // Data the cache no longer holds (it was cleared at sign-out after this
      // render) is not written back.
      if (client.getQueryData(stateQueryKey) === data) writeStoredState(data, user)
    }, 0)
    return () => clearTimeout(write)
  }, [data, client, user, store])
  return query
}
