// A stand-in for the shell's side of the bridge: the injected object, and
// `fetch` answering the invoke requests from a table of command handlers.

import { vi } from 'vitest'

export interface Call {
  command: string
  contentType: string | null
  headers: Headers
  json: unknown
  bytes: Uint8Array
}

// A handler answers with a value (200) or throws a value (400); returning a
// `Response` answers with exactly that.
export type CommandHandler = (args: unknown, call: Call) => unknown

export interface FakeShell {
  calls: Call[]
  commands: Map<string, CommandHandler>
  dispatch: (event: string, payload: unknown) => void
  namesCalled: () => string[]
}

const PREFIX = '/__platform/invoke/'

export function installFakeShell(commands: Record<string, CommandHandler> = {}): FakeShell {
  const shell: FakeShell = {
    calls: [],
    commands: new Map(Object.entries(commands)),
    dispatch: (event, payload) => window.__PLATFORM_BRIDGE__?.dispatch(event, payload),
    namesCalled: () => shell.calls.map((c) => c.command),
  }
  window.__PLATFORM_BRIDGE__ = { version: 1, dispatch: () => undefined }

  vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}): Promise<Response> => {
    if (!input.startsWith(PREFIX) || init.method !== 'POST') throw new TypeError(`unexpected fetch ${input}`)
    const command = decodeURIComponent(input.slice(PREFIX.length))
    const request = new Request('http://app.test' + input, init)
    const bytes = new Uint8Array(await request.arrayBuffer())
    const contentType = request.headers.get('content-type')
    const json = contentType === 'application/json' ? JSON.parse(new TextDecoder().decode(bytes)) : undefined
    const call: Call = { command, contentType, headers: request.headers, json, bytes }
    shell.calls.push(call)

    const handler = shell.commands.get(command)
    if (!handler) return new Response(JSON.stringify(`Command ${command} not found`), { status: 400 })
    try {
      const answer = await handler(json, call)
      if (answer instanceof Response) return answer
      return new Response(JSON.stringify(answer ?? null), { status: 200 })
    } catch (err) {
      return new Response(JSON.stringify(err), { status: 400 })
    }
  })
  return shell
}

export function removeFakeShell(): void {
  delete window.__PLATFORM_BRIDGE__
  vi.unstubAllGlobals()
}

// The shell's session-token commands over `files`, one text per key.
export function tokenFileCommands(files: Map<string, string>): Record<string, CommandHandler> {
  return {
    save_token: (args) => {
      const { key, value } = args as { key: string; value: string }
      files.set(key, value)
      return null
    },
    load_token: (args) => files.get((args as { key: string }).key) ?? null,
    clear_token: (args) => {
      files.delete((args as { key: string }).key)
      return null
    },
  }
}

// Lets calls that were started without being awaited reach the fake shell.
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0))
}
