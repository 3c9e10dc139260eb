// HTTP requests made by the shell's HTTP component, answered as a standard
// `Response`. Bodies cross the bridge as base64 inside the JSON arguments and
// answers; the response body is read chunk by chunk as the page consumes it.

import { invoke } from './core'

interface ResponseHead {
  status: number
  statusText: string
  headers: [string, string][]
}

interface BodyChunk {
  data: string
  done: boolean
}

// Statuses whose responses carry no body (and that `Response` refuses one for).
const NULL_BODY_STATUSES = new Set([204, 205, 304])

function toBase64(bytes: Uint8Array): string {
  let binary = ''
  const step = 0x8000
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step))
  }
  return btoa(binary)
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

async function encodeBody(init: RequestInit, headers: Headers): Promise<string | null> {
  if (init.body == null) return null
  // `Response` serialises every kind of body the same way `fetch` would,
  // including the content type it implies (text, form data, a blob's type).
  const serialised = new Response(init.body)
  const implied = serialised.headers.get('content-type')
  if (implied && !headers.has('content-type')) headers.set('content-type', implied)
  return toBase64(new Uint8Array(await serialised.arrayBuffer()))
}

function bodyStream(rid: number): ReadableStream<Uint8Array> {
  return new ReadableStream<Uint8Array>({
    async pull(controller) {
      const chunk = await invoke<BodyChunk>('plugin:http|fetch_read_body', { rid })
      if (chunk.data) controller.enqueue(fromBase64(chunk.data))
      if (chunk.done) controller.close()
    },
    async cancel() {
      await invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined)
    },
  })
}

export async function fetch(input: string | URL, init: RequestInit = {}): Promise<Response> {
  const signal = init.signal ?? undefined
  signal?.throwIfAborted()

  const method = (init.method ?? 'GET').toUpperCase()
  const headers = new Headers(init.headers)
  const body = await encodeBody(init, headers)
  const rid = await invoke<number>('plugin:http|fetch', {
    method,
    url: String(input),
    headers: [...headers],
    body,
  })

  const onAbort = (): void => {
    invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined)
  }
  signal?.addEventListener('abort', onAbort, { once: true })
  let head: ResponseHead
  try {
    head = await invoke<ResponseHead>('plugin:http|fetch_send', { rid })
  } catch (err) {
    throw signal?.aborted ? signal.reason : err
  } finally {
    signal?.removeEventListener('abort', onAbort)
  }

  const hasBody = method !== 'HEAD' && !NULL_BODY_STATUSES.has(head.status)
  if (!hasBody) await invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined)
  return new Response(hasBody ? bodyStream(rid) : null, {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  })
}
