// The auth client's fetch. Every request, its answer's body included, has
// AUTH_TIME_LIMIT_MS: a service that sends its headers and then nothing would
// otherwise hold the form at "Signing in…" and the gate at "One moment…" for
// as long as one waits. Past the limit the request is given up and the client
// reports AUTH_TIMEOUT_MESSAGE as a failed request, which the form shows and
// which the user can answer by trying again.
//
// An answer that hands over tokens without the user they belong to, or a user
// without an id, is turned into a server error before the client can keep it:
// nothing is stored, nobody is signed in, and the form says that the service
// did not answer properly.

import { appLog } from '../core/log'
import { isUser } from './session-user'

// Long for a few hundred bytes of JSON on the slowest line; short enough that
// a refresh, which the client retries for up to 30 seconds, still gets its
// second try.
export const AUTH_TIME_LIMIT_MS = 15_000

export const AUTH_TIMEOUT_MESSAGE = 'The sign-in service did not answer in time. Check your connection and try again.'

// The service's paths whose answers carry a session, and the one that
// names the user of a session (asked when a sign-in link is opened).
const SESSION_PATHS = ['/verify', '/token']
const USER_PATH = '/user'

// Status 502: the client reports it as a failed server, whatever the body.
const REFUSED = 502

// Statuses whose answers may not carry a body.
const NULL_BODY_STATUSES = [204, 205, 304]

function lacksUser(path: string, body: unknown): boolean {
  if (typeof body !== 'object' || body === null) return false
  const fields = body as { access_token?: unknown; user?: unknown }
  if (path.endsWith(USER_PATH)) return !isUser(fields.user ?? body)
  if (SESSION_PATHS.some((end) => path.endsWith(end))) return fields.access_token !== undefined && !isUser(fields.user)
  return false
}

async function bodyOf(response: Response): Promise<unknown> {
  try {
    return (await response.clone().json()) as unknown
  } catch {
    // Not JSON: the client reports that itself.
    return null
  }
}

// The answer read whole within the time limit, as a response the client can
// read at once. A signal of the caller's still ends the request early.
async function fetchWhole(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const controller = new AbortController()
  const outer = init?.signal
  const passOn = (): void => controller.abort(outer?.reason)
  if (outer?.aborted) passOn()
  outer?.addEventListener('abort', passOn)
  let timedOut = false
  const timer = setTimeout(() => {
    timedOut = true
    controller.abort()
  }, AUTH_TIME_LIMIT_MS)
  try {
    const response = await fetch(input, { ...init, signal: controller.signal })
    const body = NULL_BODY_STATUSES.includes(response.status) ? null : await response.arrayBuffer()
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers })
  } catch (err) {
    if (timedOut) throw new Error(AUTH_TIMEOUT_MESSAGE)
    throw err
  } finally {
    clearTimeout(timer)
    outer?.removeEventListener('abort', passOn)
  }
}

export async function authFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const response = await fetchWhole(input, init)
  if (!response.ok) return response
  const path = new URL(input instanceof Request ? input.url : String(input), window.location.href).pathname
  if (!lacksUser(path, await bodyOf(response))) return response
  appLog(`auth: ${path} answered a session without its user`)
  return new Response(null, { status: REFUSED, statusText: 'Session without its user' })
}
