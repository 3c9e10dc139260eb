// The client of the maker's REST API. It keeps the state document's entity tag
// so that an unchanged state costs a 304 and yields the very object the page
// already holds (nothing downstream re-renders), and drops the tag after every
// write so the next fetch brings what the write produced. The tag and the
// state belong to the signed-in user they were fetched for: a server's tags
// need not differ between accounts, so another user's first request goes
// without one and a 304 is only ever answered from the same user's state.
// Every call names the user it is made for, and its request carries that
// user's token or is not made: a call of one account's popover that is still
// to go out when another account signs in never goes out as the other.

import { describeError } from '@platform/core'
import { ApiError } from './api-error'
import { httpFetch } from './http-fetch'
import { appLog } from './log'
import { answeredProfile, isRecord, normaliseProfile, normaliseState } from './normalise-state'
import type {
  DecisionRequest,
  DecisionResponse,
  DeviceInfo,
  Profile,
  ProfileSettings,
  RunResult,
  TenderState,
} from './state-types'

// The access token of `user`'s session; nothing when that user is not the one
// signed in. Given `refused`, a token the API answered 401, the session is
// renewed first: the token of the renewed session, or nothing when it could
// not be renewed (it has ended, or the auth service could not be asked).
export type AccessTokenGetter = (user: string, refused?: string) => Promise<string | null | undefined>

// `user`, first in every call: the id of the signed-in user it is made for.
export interface ApiClient {
  getState(user: string): Promise<TenderState>
  // Drops the kept tag and state (at sign-out and when the user changes); an
  // answer to a request made before changes nothing kept.
  forget(): void
  decide(user: string, id: string, request: DecisionRequest): Promise<DecisionResponse>
  seen(user: string, ids: readonly string[]): Promise<void>
  ack(user: string, id: string): Promise<void>
  run(user: string): Promise<RunResult>
  patchSettings(user: string, settings: Partial<ProfileSettings>): Promise<Profile>
  device(user: string, info: DeviceInfo): Promise<unknown>
}

interface Answer {
  status: number
  body: unknown
  headers: Headers
}

const API = '/api/fenik'
const STATE = `${API}/state`
// The server takes at most this many ids in one "seen" call.
const MAX_SEEN_IDS = 200

function messageOf(body: unknown, statusText: string, status: number): string {
  if (isRecord(body)) {
    if (typeof body.error === 'string' && body.error !== '') return body.error
    if (typeof body.message === 'string' && body.message !== '') return body.message
  }
  // Some transports (HTTP/2 among them) have no status text at all.
  return statusText !== '' ? statusText : `HTTP ${status}`
}

function parseBody(text: string): unknown {
  if (text === '') return null
  try {
    return JSON.parse(text) as unknown
  } catch {
    return null
  }
}

// The last state fetched, with its tag, and whose they are.
interface Kept {
  user: string
  tag: string | null
  state: TenderState
}

export function createApiClient(baseUrl: string, accessToken: AccessTokenGetter): ApiClient {
  let kept: Kept | null = null
  // Counts the times the memory was dropped: an answer is kept only when no
  // drop came between its request and its arrival.
  let drops = 0

  async function request(
    user: string,
    method: string,
    path: string,
    body?: unknown,
    extraHeaders: Record<string, string> = {},
  ): Promise<Answer> {
    const token = await accessToken(user)
    if (!token) throw new ApiError(401, 'Not signed in')

    const send = async (bearer: string): Promise<Response> => {
      const started = performance.now()
      const headers: Record<string, string> = { Authorization: `Bearer ${bearer}`, Accept: 'application/json' }
      if (body !== undefined) headers['Content-Type'] = 'application/json'
      Object.assign(headers, extraHeaders)
      let sent: Response
      try {
        sent = await httpFetch(baseUrl + path, {
          method,
          headers,
          body: body === undefined ? undefined : JSON.stringify(body),
        })
      } catch (err) {
        appLog(`${method} ${path} failed: ${describeError(err)}`)
        throw err
      }
      appLog(`${method} ${path} -> ${sent.status} in ${Math.round(performance.now() - started)} ms`)
      return sent
    }

    let response = await send(token)
    // The token is no longer good, whatever this machine's clock says of its
    // expiry (a session ended on another device, a clock behind the
    // service's): the request goes once more with the renewed session's.
    if (response.status === 401) {
      const renewed = await accessToken(user, token)
      if (renewed && renewed !== token) {
        await response.body?.cancel().catch(() => undefined)
        response = await send(renewed)
      }
    }

    if (response.status === 304) return { status: 304, body: null, headers: response.headers }
    const parsed = parseBody(await response.text())
    if (response.status < 200 || response.status > 299) {
      throw new ApiError(response.status, messageOf(parsed, response.statusText, response.status), parsed)
    }
    return { status: response.status, body: parsed, headers: response.headers }
  }

  // A write that went through changes the state, so the tag no longer names
  // what the server would send.
  async function write(user: string, method: string, path: string, body?: unknown): Promise<Answer> {
    const answer = await request(user, method, path, body)
    if (kept?.user === user) kept = { ...kept, tag: null }
    return answer
  }

  function eventPath(id: string): string {
    return `${API}/events/${encodeURIComponent(id)}`
  }

  return {
    async getState(user) {
      const drop = drops
      const tag = kept?.user === user ? kept.tag : null
      let answer = await request(user, 'GET', STATE, undefined, tag ? { 'If-None-Match': tag } : {})
      if (answer.status === 304 && tag) {
        // Unchanged: the state the tag stands for, while it is still kept.
        if (kept?.user === user && kept.tag === tag) return kept.state
        // Dropped while the request was out (a sign-out, another user, a
        // write): the server has not said what the state is, so ask it.
        answer = await request(user, 'GET', STATE)
      }
      // A body that is no object (null, a list, a text, a number) is no state
      // at all, not the state of an empty account.
      if (!isRecord(answer.body) || answer.status === 304) throw new ApiError(answer.status, 'Empty state')
      const state = normaliseState(answer.body)
      // Asked for a session that has ended since: its caller gets it, but it
      // must not stand for the state of whoever is signed in now.
      if (drop === drops) kept = { user, tag: answer.headers.get('ETag'), state }
      return state
    },

    forget() {
      kept = null
      drops += 1
    },

    async decide(user, id, decision) {
      const { status, body } = await write(user, 'POST', `${eventPath(id)}/decision`, decision)
      if (!isRecord(body)) throw new ApiError(status, 'Empty decision response')
      return { ...body, profile: answeredProfile(body.profile) }
    },

    async seen(user, ids) {
      if (ids.length === 0) return
      await write(user, 'POST', `${API}/events/seen`, { ids: ids.slice(0, MAX_SEEN_IDS) })
    },

    async ack(user, id) {
      await write(user, 'POST', `${API}/reminders/${encodeURIComponent(id)}/ack`)
    },

    async run(user) {
      const { status, body } = await write(user, 'POST', `${API}/run`)
      if (!isRecord(body)) throw new ApiError(status, 'Empty run response')
      return body as RunResult
    },

    async patchSettings(user, settings) {
      const { status, body } = await write(user, 'PATCH', `${API}/profile`, { settings })
      if (!isRecord(body)) throw new ApiError(status, 'Empty profile response')
      return normaliseProfile(isRecord(body.profile) ? body.profile : body)
    },

    async device(user, info) {
      const { body } = await request(user, 'POST', `${API}/device`, info)
      return isRecord(body) && body.profile !== undefined ? body.profile : null
    },
  }
}
