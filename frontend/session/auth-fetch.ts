// The auth client's fetch. An answer that hands over tokens without the user
// they belong to, or a user without an id, is turned into a server error
// before the client can keep it: nothing is stored, nobody is signed in, and
// the form says that the service did not answer properly.

import { appLog } from '../core/log'
import { isUser } from './session-user'

// The service's paths whose answers carry a session, and the one that
// names the user of a session (asked when a sign-in link is opened).
const SESSION_PATHS = ['/verify', '/token']
const USER_PATH = '/user'

// Status 502: the client reports it as a failed server, whatever the body.
const REFUSED = 502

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

export async function authFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const response = await fetch(input, init)
  if (!response.ok) return response
  const path = new URL(input instanceof Request ? input.url : String(input), window.location.href).pathname
  if (!lacksUser(path, await bodyOf(response))) return response
  appLog(`auth: ${path} answered a session without its user`)
  return new Response(null, { status: REFUSED, statusText: 'Session without its user' })
}
