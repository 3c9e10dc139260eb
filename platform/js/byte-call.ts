// Commands whose body is bytes go to the shell as a script message when it
// offers one: ten frames a second as requests cost the web engine many times
// what the same frames cost as messages. The message is { command, headers,
// body }, the body a text of one character per byte in which a run of zero
// bytes is written short (`zeroRunString`); the reply is the JSON text
// [true, answer] or [false, error].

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

// The longest run of zeros one mark stands for.
const LONGEST_RUN = 255

function zeroRunAt(bytes: Uint8Array, start: number): number {
  let run = 0
  while (run < LONGEST_RUN && start + run < bytes.length && bytes[start + run] === 0) run += 1
  return run
}

// The bytes as characters U+0000 to U+00FF, each run of 1 to 255 zero bytes
// written as U+0000 followed by the run's length. A tray frame is mostly
// transparent: written out in full it would be a message of over 4 KB, which
// WebKit carries in a shared-memory file made, mapped and unmapped for that
// one message on both sides. Written short, a pixel of the painted disc
// takes three characters and a transparent stretch two, and the whole frame
// stays under that size.
// `apply` takes the typed array as it is; a spread would first build an
// array of numbers, ten times a second.
export function zeroRunString(bytes: Uint8Array): string {
  let length = 0
  for (let i = 0; i < bytes.length; ) {
    const run = zeroRunAt(bytes, i)
    length += run > 0 ? 2 : 1
    i += run > 0 ? run : 1
  }
  const codes = new Uint8Array(length)
  for (let i = 0, at = 0; i < bytes.length; ) {
    const run = zeroRunAt(bytes, i)
    if (run > 0) {
      codes[at + 1] = run
      at += 2
      i += run
    } else {
      codes[at++] = bytes[i++]!
    }
  }
  let text = ''
  for (let i = 0; i < codes.length; i += CHUNK) {
    text += String.fromCharCode.apply(null, codes.subarray(i, i + CHUNK) as unknown as number[])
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
