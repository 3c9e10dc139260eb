// Commands whose body is bytes go to the shell as a script message when it
// offers one: ten frames a second as requests cost the web engine many times
// what the same frames cost as messages. The message is { command, headers,
// body }, the body a text of one character per byte; the reply is the JSON
// text [true, answer] or [false, error].

export interface ByteCallMessage {
  command: string
  headers: [string, string][]
  body: string
}

export interface ByteCallHandler {
  postMessage: (message: ByteCallMessage) => Promise<unknown>
}

const HANDLER = 'platformInvoke'
// Characters per String.fromCharCode call, well within any engine's limit on
// arguments.
const CHUNK = 8192

interface MessageHandlers {
  webkit?: { messageHandlers?: Record<string, Partial<ByteCallHandler> | undefined> }
}

export function byteCallHandler(): ByteCallHandler | undefined {
  if (typeof window === 'undefined') return undefined
  const handler = (window as unknown as MessageHandlers).webkit?.messageHandlers?.[HANDLER]
  return typeof handler?.postMessage === 'function' ? (handler as ByteCallHandler) : undefined
}

// `apply` takes the typed array as it is; a spread would first build an
// array of numbers, ten times a second.
export function binaryString(bytes: Uint8Array): string {
  let text = ''
  for (let i = 0; i < bytes.length; i += CHUNK) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK) as unknown as number[])
  }
  return text
}

// The answer's value, or the shell's error value thrown; a reply of another
// shape throws a text saying so.
export function byteCallAnswer(command: string, reply: unknown): unknown {
  let parsed: unknown
  try {
    parsed = typeof reply === 'string' ? JSON.parse(reply) : undefined
  } catch {
    parsed = undefined
  }
  if (!Array.isArray(parsed) || parsed.length !== 2 || typeof parsed[0] !== 'boolean') {
    throw `${command}: the shell's answer is not a reply to a byte call`
  }
  if (!parsed[0]) throw parsed[1]
  return parsed[1]
}
