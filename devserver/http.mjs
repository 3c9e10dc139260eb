// Reading requests and writing answers, JSON only.

export const MAX_BODY_BYTES = 64 * 1024

// A failure that becomes the answer as it is: a status and a JSON body.
export class HttpError extends Error {
  constructor(status, body, headers = {}) {
    super(typeof body?.error === 'string' ? body.error : `HTTP ${status}`)
    this.status = status
    this.body = body
    this.headers = headers
  }
}

export function badRequest(message) {
  return new HttpError(400, { error: message })
}

export function sendJson(response, status, body, headers = {}) {
  const text = JSON.stringify(body)
  response.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    ...headers,
  })
  response.end(text)
}

export function sendEmpty(response, status, headers = {}) {
  response.writeHead(status, headers)
  response.end()
}

async function readText(request) {
  const chunks = []
  let size = 0
  for await (const chunk of request) {
    size += chunk.length
    if (size > MAX_BODY_BYTES) throw new HttpError(413, { error: `Body larger than ${MAX_BODY_BYTES} bytes` })
    chunks.push(chunk)
  }
  return Buffer.concat(chunks).toString('utf8')
}

// The parsed JSON body, or undefined when the request has none.
export async function readJsonBody(request) {
  const text = await readText(request)
  if (text.trim() === '') return undefined
  const type = String(request.headers['content-type'] ?? '')
  if (!/^application\/json\b/i.test(type)) {
    throw new HttpError(415, { error: 'Content-Type must be application/json' })
  }
  try {
    return JSON.parse(text)
  } catch {
    throw badRequest('Body is not valid JSON')
  }
}

// The path's segments, each percent-decoded on its own, so that an encoded "/"
// stays inside its segment.
export function pathSegments(url) {
  const path = url.split('?')[0] ?? ''
  const segments = path.split('/').filter((segment) => segment !== '')
  try {
    return segments.map((segment) => decodeURIComponent(segment))
  } catch {
    throw badRequest('Malformed percent-encoding in the path')
  }
}

export function queryOf(url) {
  return new URL(url, 'http://stand-in').searchParams
}

export function bearerToken(request) {
  const match = /^Bearer\s+(\S+)$/i.exec(String(request.headers.authorization ?? ''))
  return match ? match[1] : null
}
