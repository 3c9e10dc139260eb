// Cross-origin access for the two places the page runs: the shell's packaged
// page (app://localhost) and a browser on loopback (development and tests).

const ALLOWED_ORIGIN = /^(app:\/\/localhost|http:\/\/(127\.0\.0\.1|localhost)(:\d+)?)$/

// Always admitted; whatever else a preflight asks for is admitted too, as the
// hosted service does, so a newer client library's extra headers pass.
const ALLOWED_HEADERS = [
  'authorization',
  'content-type',
  'accept',
  'if-none-match',
  'apikey',
  'x-client-info',
  'x-supabase-api-version',
]

export function isAllowedOrigin(origin) {
  return typeof origin === 'string' && ALLOWED_ORIGIN.test(origin)
}

// Headers for every answer to a request from an allowed origin; none for
// others, so a browser keeps their pages from reading the answer.
export function corsHeaders(request) {
  const origin = request.headers.origin
  if (!isAllowedOrigin(origin)) return { Vary: 'Origin' }
  return {
    'Access-Control-Allow-Origin': origin,
    'Access-Control-Expose-Headers': 'ETag, X-Supabase-Api-Version',
    Vary: 'Origin',
  }
}

function allowedHeaders(request) {
  const asked = String(request.headers['access-control-request-headers'] ?? '')
    .split(',')
    .map((name) => name.trim().toLowerCase())
    .filter((name) => name !== '')
  return [...new Set([...ALLOWED_HEADERS, ...asked])].join(', ')
}

export function preflightHeaders(request) {
  if (!isAllowedOrigin(request.headers.origin)) return { Vary: 'Origin' }
  return {
    ...corsHeaders(request),
    'Access-Control-Allow-Methods': 'GET, POST, PATCH, PUT, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': allowedHeaders(request),
    'Access-Control-Max-Age': '600',
  }
}
