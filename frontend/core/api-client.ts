// The client of the maker's REST API. It keeps the state document's entity tag
// so that an unchanged state costs a 304 and yields the very object the page
// already holds (nothing downstream re-renders), and drops the tag after every
// write so the next fetch brings what the write produced. The tag and the
// state belong to the signed-in user they were fetched for: a server's tags
// need not differ between accounts, so another user's first request goes
// without one and a 304 is only ever answered from the same user's state.

import { describeError } from '@platform/core'
import { ApiError } from './api-error'
import { httpFetch } from './http-fetch'
import { appLog } from './log'
import { isRecord, normaliseProfile, normaliseState } from './normalise-state'
import type {
  DecisionRequest,
  DecisionResponse,
  DeviceInfo,
  Profile,
  ProfileSettings,
  RunResult,
  TenderState,
} from './state-types'

export type AccessTokenGetter = () => Promise<string | null | undefined>

export interface ApiClient {
  // `user`: the id of the signed-in user whose state this is.
  getState(user: string): Promise<TenderState>
  // Drops the kept tag and state (at sign-out).
  forget(): void
  decide(id: string, request: DecisionRequest): Promise<DecisionResponse>
  seen(ids: readonly string[]): Promise<void>
  ack(id: string): Promise<void>
  run(): Promise<RunResult>
  patchSettings(settings: Partial<ProfileSettings>): Promise<Profile>
  device(info: DeviceInfo): Promise<unknown>
}

interface Answer {
  status: number
  body: unknown
  headers: Headers
}

const API = '/api/fenik'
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

export function createApiClient(baseUrl: string, accessToken: AccessTokenGetter): ApiClient {
  let lastEntityTag: string | null = null
  let lastState: TenderState | null = null
  // Whose the tag and the state are.
  let lastUser: string | null = null

  async function request(
    method: string,
    path: string,
    body?: unknown,
    extraHeaders: Record<string, string> = {},
  ): Promise<Answer> {
    const token = await accessToken()
    if (!token) throw new ApiError(401, 'Not signed in')

    const started = performance.now()
    const headers: Record<string, string> = { Authorization: `Bearer ${token}`, Accept: 'application/json' }
    if (body !== undefined) headers['Content-Type'] = 'application/json'
    Object.assign(headers, extraHeaders)

    let response: Response
    try {
      response = await httpFetch(baseUrl + path, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
      })
    } catch (err) {
      appLog(`${method} ${path} failed: ${describeError(err)}`)
      throw err
    }
    appLog(`${method} ${path} -> ${response.status} in ${Math.round(performance.now() - started)} ms`)

    if (response.status === 304) return { status: 304, body: null, headers: response.headers }
    const parsed = parseBody(await response.text())
    if (response.status < 200 || response.status > 299) {
      throw new ApiError(response.status, messageOf(parsed, response.statusText, response.status), parsed)
    }
    return { status: response.status, body: parsed, headers: response.headers }
  }

  // A write that went through changes the state, so the tag no longer names
  // what the server would send.
  async function write(method: string, path: string, body?: unknown): Promise<Answer> {
    const answer = await request(method, path, body)
    lastEntityTag = null
    return answer
  }

  function eventPath(id: string): string {
    return `${API}/events/${encodeURIComponent(id)}`
  }

  return {
    async getState(user) {
      const tag = lastUser === user ? lastEntityTag : null
      const answer = await request('GET', `${API}/state`, undefined, tag ? { 'If-None-Match': tag } : {})
      // Checked again: another user's answer may have arrived meanwhile.
      if (answer.status === 304 && lastState && lastUser === user) return lastState
      // A body that is no object (null, a list, a text, a number) is no state
      // at all, not the state of an empty account.
      if (!isRecord(answer.body) || answer.status === 304) throw new ApiError(answer.status, 'Empty state')
      const state = normaliseState(answer.body)
      lastUser = user
      lastEntityTag = answer.headers.get('ETag')
      lastState = state
      return state
    },

    forget() {
      lastUser = null
      lastEntityTag = null
      lastState = null
    },

    async decide(id, decision) {
      const { status, body } = await write('POST', `${eventPath(id)}/decision`, decision)
      if (!isRecord(body)) throw new ApiError(status, 'Empty decision response')
      return { ...body, profile: isRecord(body.profile) ? normaliseProfile(body.profile) : null }
    },

    async seen(ids) {
      if (ids.length === 0) return
      await write('POST', `${API}/events/seen`, { ids: ids.slice(0, MAX_SEEN_IDS) })
    },

    async ack(id) {
      await write('POST', `${API}/reminders/${encodeURIComponent(id)}/ack`)
    },

    async run() {
      const { status, body } = await write('POST', `${API}/run`)
      if (!isRecord(body)) throw new ApiError(status, 'Empty run response')
      return body as RunResult
    },

    async patchSettings(settings) {
      const { status, body } = await write('PATCH', `${API}/profile`, { settings })
      if (!isRecord(body)) throw new ApiError(status, 'Empty profile response')
      return normaliseProfile(isRecord(body.profile) ? body.profile : body)
    },

    async device(info) {
      const { body } = await request('POST', `${API}/device`, info)
      return isRecord(body) && body.profile !== undefined ? body.profile : null
    },
  }
}
