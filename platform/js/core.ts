// Commands from the page to the native side: one POST on the page's own origin
// per call, or a script message for a byte body where the shell offers one
// (the protocol is written down in platform/README.md).

import { platformBridge } from './bridge'
import { byteCallAnswer, byteCallHandler, zeroRunString } from './byte-call'

export type JsonArgs = Record<string, unknown>
// Named arguments travel as JSON; bytes travel as the request body unchanged.
export type InvokeArgs = JsonArgs | ArrayBuffer | ArrayBufferView

export interface InvokeOptions {
  headers?: HeadersInit
}

const INVOKE_PATH = '/__platform/invoke/'
const RESERVED_HEADER_PREFIX = 'x-platform-'

// Whether the page runs inside the shell: only there is the bridge injected.
export function inShell(): boolean {
  return platformBridge() !== undefined
}

// A thrown value as text, for rejections that must stay readable in logs.
export function describeError(value: unknown): string {
  if (value instanceof Error) return value.message
  try {
    return String(value)
  } catch {
    return Object.prototype.toString.call(value)
  }
}

function isBytes(args: InvokeArgs): args is ArrayBuffer | ArrayBufferView {
  return args instanceof ArrayBuffer || ArrayBuffer.isView(args)
}

function bytesOf(args: ArrayBuffer | ArrayBufferView): Uint8Array {
  return args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength)
}

// Resolves with the command's JSON answer. Rejects with the command's own error
// value (usually its error text) when the native side refuses the call, and
// with a text saying what went wrong for every other failure.
export async function invoke<T = unknown>(
  command: string,
  args: InvokeArgs = {},
  options: InvokeOptions = {},
): Promise<T> {
  if (!inShell()) throw `${command}: not running inside the shell`

  const headers = new Headers(options.headers)
  for (const name of headers.keys()) {
    if (name.startsWith(RESERVED_HEADER_PREFIX)) throw `${command}: header ${name} is reserved`
  }

  let body: BodyInit
  if (isBytes(args)) {
    headers.set('content-type', 'application/octet-stream')
    const handler = byteCallHandler()
    if (handler) {
      let reply: unknown
      try {
        reply = await handler.postMessage({ command, headers: [...headers], body: zeroRunString(bytesOf(args)) })
      } catch (err) {
        throw `${command}: the call did not reach the shell: ${describeError(err)}`
      }
      return byteCallAnswer(command, reply) as T
    }
    body = args as BodyInit
  } else {
    headers.set('content-type', 'application/json')
    body = JSON.stringify(args)
  }

  let response: Response
  let text: string
  try {
    response = await fetch(INVOKE_PATH + encodeURIComponent(command), { method: 'POST', headers, body })
    text = await response.text()
  } catch (err) {
    throw `${command}: the call did not reach the shell: ${describeError(err)}`
  }

  if (response.status !== 200 && response.status !== 400) {
    throw `${command}: the shell answered with status ${response.status}`
  }
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    throw `${command}: the shell's answer is not JSON (status ${response.status})`
  }
  if (response.status === 400) throw value
  return value as T
}
