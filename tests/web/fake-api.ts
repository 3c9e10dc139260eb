// A fake of the maker's API at the level of `fetch`: every request is recorded
// and answered by a handler. The same handler can stand behind the browser's
// fetch or behind the shell's HTTP component commands.

import type { CommandHandler } from './fake-shell'

export interface ApiCall {
  method: string
  url: string
  path: string
  headers: Headers
  body: unknown
}

export type ApiHandler = (call: ApiCall) => Response | Promise<Response>

export interface FakeApi {
  calls: ApiCall[]
  fetch: (input: string | URL, init?: RequestInit) => Promise<Response>
  paths: () => string[]
}

export function json(body: unknown, init: ResponseInit = {}): Response {
  return new Response(JSON.stringify(body), {
    status: 200,
    ...init,
    headers: { 'Content-Type': 'application/json', ...(init.headers as Record<string, string>) },
  })
}

async function callOf(request: Request): Promise<ApiCall> {
  const text = await request.text()
  const url = new URL(request.url)
  return {
    method: request.method,
    url: request.url,
    path: url.pathname,
    headers: request.headers,
    body: text === '' ? undefined : (JSON.parse(text) as unknown),
  }
}

export function fakeApi(handler: ApiHandler): FakeApi {
  const api: FakeApi = {
    calls: [],
    fetch: async (input, init) => {
      const call = await callOf(new Request(String(input), init))
      api.calls.push(call)
      return handler(call)
    },
    paths: () => api.calls.map((c) => `${c.method} ${c.path}`),
  }
  return api
}

const b64 = (bytes: Uint8Array): string => btoa(String.fromCharCode(...bytes))
const unb64 = (text: string): Uint8Array<ArrayBuffer> => Uint8Array.from(atob(text), (c) => c.charCodeAt(0))

// The shell's HTTP component commands, answering from a fake API.
export function shellHttpCommands(api: FakeApi): Record<string, CommandHandler> {
  const pending = new Map<number, Promise<Response>>()
  const bodies = new Map<number, Uint8Array>()
  let nextRid = 1
  return {
    'plugin:http|fetch': (args) => {
      const { method, url, headers, body } = args as { method: string; url: string; headers: [string, string][]; body: string | null }
      const rid = nextRid++
      pending.set(rid, api.fetch(url, { method, headers, body: body === null ? undefined : unb64(body) }))
      return rid
    },
    'plugin:http|fetch_send': async (args) => {
      const { rid } = args as { rid: number }
      const response = await pending.get(rid)!
      bodies.set(rid, new Uint8Array(await response.arrayBuffer()))
      return { status: response.status, statusText: response.statusText, headers: [...response.headers] }
    },
    'plugin:http|fetch_read_body': (args) => {
      const { rid } = args as { rid: number }
      const body = bodies.get(rid) ?? new Uint8Array()
      bodies.delete(rid)
      return { data: b64(body), done: true }
    },
    'plugin:http|fetch_cancel_body': () => null,
    'plugin:http|fetch_cancel': () => null,
  }
}
