// A test page that drives the front end's core (API client, query cache,
// mutations, view model) against the local stand-in, signed in through the
// auth client library. Not part of the product: the end-to-end tests build it
// on their own and steer it through `window.harness`.

import { GoTrueClient } from '@supabase/auth-js'
import { QueryClientProvider } from '@tanstack/react-query'
import { useEffect, useState, type ReactNode } from 'react'
import { createRoot } from 'react-dom/client'
import { setAccessTokenGetter } from '../../../frontend/core/api'
import { useRegisterDevice } from '../../../frontend/core/device'
import { installErrorHooks } from '../../../frontend/core/log'
import { useDecide, type DecideInput } from '../../../frontend/core/mutations'
import { queryClient } from '../../../frontend/core/query-client'
import { useRefreshOnFocus } from '../../../frontend/core/refresh-on-focus'
import { authPublicKey, authServiceUrl } from '../../../frontend/core/settings'
import { useTenderState } from '../../../frontend/core/state-query'
import type { DecisionResponse, TenderState } from '../../../frontend/core/state-types'
import { deriveView } from '../../../frontend/core/view-model'

export interface HarnessSnapshot {
  status: string
  fetching: boolean
  error: string | null
  // How many different state objects the page has been given so far.
  versions: number
  events: string[]
  cards: string[]
  stats: TenderState['stats']
  xp: number
}

interface Harness {
  sendCode: (email: string) => Promise<void>
  verifyCode: (email: string, code: string) => Promise<void>
  decide: (input: DecideInput) => Promise<DecisionResponse>
  snapshot: () => HarnessSnapshot | null
}

declare global {
  interface Window {
    harness: Harness
  }
}

const auth = new GoTrueClient({
  url: `${authServiceUrl}/auth/v1`,
  headers: { apikey: authPublicKey, Authorization: `Bearer ${authPublicKey}` },
  storageKey: 'harness-auth',
  persistSession: true,
  autoRefreshToken: true,
  detectSessionInUrl: false,
  flowType: 'implicit',
})
setAccessTokenGetter(async () => (await auth.getSession()).data.session?.access_token ?? null)

let snapshot: HarnessSnapshot | null = null
// Counted while rendering, so a snapshot and its count always agree.
let lastData: TenderState | undefined
let versions = 0
let decide: ((input: DecideInput) => Promise<DecisionResponse>) | null = null

window.harness = {
  async sendCode(email) {
    const { error } = await auth.signInWithOtp({ email, options: { shouldCreateUser: false } })
    if (error) throw error
  },
  async verifyCode(email, code) {
    const { error } = await auth.verifyOtp({ email, token: code, type: 'email' })
    if (error) throw error
  },
  decide: (input) => {
    if (!decide) return Promise.reject(new Error('not signed in'))
    return decide(input)
  },
  snapshot: () => snapshot,
}

function SignedIn({ user }: { user: string }): ReactNode {
  const query = useTenderState(true, false, user)
  useRefreshOnFocus(true)
  useRegisterDevice(true, user)
  const mutation = useDecide(user)
  const { data, status, error, fetchStatus } = query
  if (data && data !== lastData) {
    lastData = data
    versions += 1
  }

  useEffect(() => {
    decide = (input) => mutation.mutateAsync(input)
  }, [mutation])

  snapshot = data
    ? {
        status,
        fetching: fetchStatus === 'fetching',
        error: error ? String(error) : null,
        versions,
        events: data.events.map((e) => e.id),
        cards: deriveView(data).finds.map((f) => f.id),
        stats: data.stats,
        xp: data.profile.xp,
      }
    : null
  return <pre id="state">{JSON.stringify(snapshot, null, 2)}</pre>
}

function Root(): ReactNode {
  const [user, setUser] = useState<string | null>(null)
  useEffect(() => {
    const { data } = auth.onAuthStateChange((_event, session) => setUser(session ? session.user.id : null))
    return () => data.subscription.unsubscribe()
  }, [])
  if (user === null) return <p id="signed-out">Signed out</p>
  return (
    <QueryClientProvider client={queryClient}>
      <SignedIn user={user} />
    </QueryClientProvider>
  )
}

installErrorHooks()
createRoot(document.getElementById('root')!).render(<Root />)
