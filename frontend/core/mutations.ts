// The four changes the popover makes: decisions, "seen" marks, reminder
// acknowledgements and search runs. Decisions and acknowledgements show at
// once and are rolled back from a snapshot if the server refuses them, except
// when its answer says the change had already happened (a decision answered
// 409, an acknowledgement of a reminder that is gone, 404). Each is made for
// the signed-in user whose popover asked for it (`user`), with that user's
// token only.

import {
  useMutation,
  useQueryClient,
  type MutationOptions,
  type QueryClient,
  type UseMutationResult,
} from '@tanstack/react-query'
import type { ApiClient } from './api-client'
import { isApiError } from './api-error'
import { apiClient } from './api'
import { withAcked, withDecision, withSeen } from './optimistic'
import { stateQueryKey } from './query-client'
import type { DecisionRequest, DecisionResponse, RunResult, TenderState } from './state-types'

export interface DecideInput {
  id: string
  body: DecisionRequest
}

interface Snapshot {
  state: TenderState | undefined
}

// Stops a fetch in flight from landing on top of the optimistic change, then
// changes a copy of the cached state (when there is one).
async function changeOptimistically(
  client: QueryClient,
  change: (state: TenderState) => TenderState,
): Promise<Snapshot> {
  await client.cancelQueries({ queryKey: stateQueryKey })
  const state = client.getQueryData<TenderState>(stateQueryKey)
  if (state) client.setQueryData<TenderState>(stateQueryKey, change(state))
  return { state }
}

function rollBack(client: QueryClient, snapshot: Snapshot | undefined): void {
  if (snapshot?.state) client.setQueryData<TenderState>(stateQueryKey, snapshot.state)
}

// Not awaited: a mutation settles on its own answer, not on a state fetch that
// may be retried for a minute while the page is hidden or the server is down.
function refetchState(client: QueryClient): void {
  void client.invalidateQueries({ queryKey: stateQueryKey })
}

// The decisions of one find (one per lot) run at once. A state fetched while
// some of them are still unanswered holds the lots they decide, and would put
// the find back on the list (under its best lot's id, ending a snooze just
// made) until the next fetch: the state is fetched once no decision is in
// flight any more. A mutation still counts as in flight while its settle
// hook runs, hence the look a task later; two decisions that settle in the
// same task may each ask, and the second fetch then replaces the first.
const decideKey = ['fenik', 'decide'] as const

function refetchAfterLastDecision(client: QueryClient): void {
  setTimeout(() => {
    if (client.isMutating({ mutationKey: decideKey }) === 0) refetchState(client)
  }, 0)
}

export function decideOptions(
  client: QueryClient,
  api: ApiClient,
  user: string,
): MutationOptions<DecisionResponse, unknown, DecideInput, Snapshot> {
  return {
    mutationKey: decideKey,
    mutationFn: ({ id, body }) => api.decide(user, id, body),
    onMutate: ({ id, body }) => changeOptimistically(client, (state) => withDecision(state, id, body.decision)),
    onSuccess: (response) => {
      const state = client.getQueryData<TenderState>(stateQueryKey)
      const { profile } = response
      if (state && profile) client.setQueryData<TenderState>(stateQueryKey, { ...state, profile })
    },
    onError: (error, _input, snapshot) => {
      // Already decided on the server: the find is gone there too.
      if (isApiError(error) && error.status === 409) return
      rollBack(client, snapshot)
    },
    onSettled: () => {
      refetchAfterLastDecision(client)
    },
  }
}

export function markSeenOptions(
  client: QueryClient,
  api: ApiClient,
  user: string,
): MutationOptions<void, unknown, readonly string[]> {
  return {
    mutationFn: (ids) => api.seen(user, ids),
    // Cosmetic and harmless if lost: no snapshot, no cancel, no refetch.
    onMutate: (ids) => {
      const state = client.getQueryData<TenderState>(stateQueryKey)
      if (!state) return
      const marked = withSeen(state, ids, new Date().toISOString())
      if (marked !== state) client.setQueryData<TenderState>(stateQueryKey, marked)
    },
  }
}

export function ackReminderOptions(
  client: QueryClient,
  api: ApiClient,
  user: string,
): MutationOptions<void, unknown, string, Snapshot> {
  return {
    mutationFn: (id) => api.ack(user, id),
    onMutate: (id) => changeOptimistically(client, (state) => withAcked(state, id, new Date().toISOString())),
    onError: (error, _id, snapshot) => {
      // The reminder is gone on the server: nothing is left to acknowledge.
      if (isApiError(error) && error.status === 404) return
      rollBack(client, snapshot)
    },
    onSettled: () => {
      refetchState(client)
    },
  }
}

export function runSearchOptions(client: QueryClient, api: ApiClient, user: string): MutationOptions<RunResult, unknown, void> {
  return {
    mutationFn: () => api.run(user),
    onSettled: () => {
      refetchState(client)
    },
  }
}

export function useDecide(user: string): UseMutationResult<DecisionResponse, unknown, DecideInput, Snapshot> {
  return useMutation(decideOptions(useQueryClient(), apiClient, user))
}

export function useMarkSeen(user: string): UseMutationResult<void, unknown, readonly string[]> {
  return useMutation(markSeenOptions(useQueryClient(), apiClient, user))
}

export function useAckReminder(user: string): UseMutationResult<void, unknown, string, Snapshot> {
  return useMutation(ackReminderOptions(useQueryClient(), apiClient, user))
}

export function useRunSearch(user: string): UseMutationResult<RunResult, unknown, void> {
  return useMutation(runSearchOptions(useQueryClient(), apiClient, user))
}
