// The local stand-in started the way a developer starts it, as its own
// process on a free port, with helpers to talk to it.

import { spawn, type ChildProcess } from 'node:child_process'
import { fileURLToPath } from 'node:url'

const SERVER = fileURLToPath(new URL('../../devserver/server.mjs', import.meta.url))

export interface Session {
  access_token: string
  refresh_token: string
  expires_at: number
  user: { id: string; email: string }
}

// One request the stand-in answered, as its control route lists them.
export interface JournalEntry {
  method: string
  path: string
  status: number
  conditional: boolean
}

export interface StandIn {
  origin: string
  // Everything the process printed, line by line.
  output: string[]
  fetch: (path: string, init?: RequestInit) => Promise<Response>
  control: (method: string, path: string, body?: unknown) => Promise<Response>
  // The requests answered so far, oldest first.
  journal: () => Promise<JournalEntry[]>
  // The requests held now until the test releases them, oldest first.
  held: () => Promise<{ method: string; path: string }[]>
  signIn: (email?: string) => Promise<Session>
  api: (path: string, token: string, init?: RequestInit) => Promise<Response>
  close: () => Promise<void>
}

export const DEMO_EMAIL = 'demo@zolva.example'

function waitForOrigin(child: ChildProcess, output: string[]): Promise<string> {
  return new Promise((resolve, reject) => {
    let pending = ''
    child.stdout!.setEncoding('utf8')
    child.stdout!.on('data', (chunk: string) => {
      pending += chunk
      const lines = pending.split('\n')
      pending = lines.pop() ?? ''
      for (const line of lines) {
        output.push(line)
        const match = /listening on (http:\/\/\S+)/.exec(line)
        if (match) resolve(match[1]!)
      }
    })
    child.once('exit', (code) => reject(new Error(`the stand-in exited with ${code}: ${output.join('\n')}`)))
  })
}

// On a free port unless `port` names one (the real application's build names
// the port it talks to).
export async function startStandIn(args: string[] = [], port = 0): Promise<StandIn> {
  // A test run that dies before its clean-up must not leave the server
  // behind: the kernel ends it with its parent (setpriv then runs Node in its
  // place), and a normal exit stops it too.
  const child = spawn('setpriv', ['--pdeathsig', 'TERM', '--', process.execPath, SERVER, '--port', String(port), ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const stopWithUs = (): void => void child.kill('SIGTERM')
  process.once('exit', stopWithUs)
  child.once('exit', () => process.off('exit', stopWithUs))
  const output: string[] = []
  const origin = await waitForOrigin(child, output)

  const standIn: StandIn = {
    origin,
    output,
    fetch: (path, init) => fetch(origin + path, init),
    control: (method, path, body) =>
      fetch(`${origin}/__control/${path}`, {
        method,
        headers: { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      }),
    async journal() {
      const { requests } = (await (await standIn.control('GET', 'requests')).json()) as { requests: JournalEntry[] }
      return requests
    },
    async held() {
      const { requests } = (await (await standIn.control('GET', 'held')).json()) as { requests: { method: string; path: string }[] }
      return requests
    },
    async signIn(email = DEMO_EMAIL) {
      const authed = { apikey: 'local-anon-key', 'Content-Type': 'application/json' }
      const sent = await fetch(`${origin}/auth/v1/otp`, {
        method: 'POST',
        headers: authed,
        body: JSON.stringify({ email, create_user: false }),
      })
      if (sent.status !== 200) throw new Error(`otp: ${sent.status} ${await sent.text()}`)
      const { code } = (await (await standIn.control('GET', `last-code?email=${encodeURIComponent(email)}`)).json()) as { code: string }
      const verified = await fetch(`${origin}/auth/v1/verify`, {
        method: 'POST',
        headers: authed,
        body: JSON.stringify({ email, token: code, type: 'email' }),
      })
      if (verified.status !== 200) throw new Error(`verify: ${verified.status} ${await verified.text()}`)
      return (await verified.json()) as Session
    },
    api: (path, token, init = {}) =>
      fetch(`${origin}/api/fenik${path}`, {
        ...init,
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', ...(init.headers as Record<string, string>) },
      }),
    close: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null) return resolve()
        child.once('exit', () => resolve())
        child.kill('SIGTERM')
      }),
  }
  return standIn
}
