// One query cache per signed-in user. The popover is made for one user: when
// the user changes (a sign-out, a session that ended, or a sign-in link of
// another account opened while signed in) the previous user's cache and the
// API client's memory of their state are dropped, and the next user starts
// from an empty cache, so their state is fetched at once and nothing of the
// previous user is ever shown, stored or announced for them.

import type { QueryClient } from '@tanstack/react-query'
import { useEffect, useState } from 'react'
import { apiClient } from '../core/api'
import { createQueryClient, queryClient } from '../core/query-client'

interface Account {
  // The signed-in user's id, or null while nobody is signed in.
  user: string | null
  client: QueryClient
  // The cache of the previous user, still to be emptied.
  dropped: QueryClient | null
}

export function useAccountCache(user: string | null): QueryClient {
  const [account, setAccount] = useState<Account>(() => ({ user, client: queryClient, dropped: null }))
  let current = account
  if (user !== account.user) {
    // Switched in this very render: the new user's popover never meets the
    // previous user's cache, not even for one render.
    current =
      account.user === null
        ? { user, client: account.client, dropped: null }
        : { user, client: createQueryClient(), dropped: account.client }
    setAccount(current)
  }

  useEffect(() => {
    if (!account.dropped) return
    // A fetch of the previous user still in flight lands in a cache that
    // nothing reads any more.
    account.dropped.clear()
    apiClient.forget()
  }, [account])

  return current.client
}
