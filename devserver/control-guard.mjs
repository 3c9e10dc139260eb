// The control routes change what every client of the stand-in sees, so a web
// page must not be able to call them. A page may send a cross-origin form post
// or text/plain request without asking first, and through DNS rebinding may
// reach this port under a host name of its own; neither way gets a JSON
// content type to a loopback host name without the browser's consent.

import { HttpError } from './http.mjs'

const LOOPBACK_HOST = /^(?:localhost|127(?:\.\d{1,3}){3}|\[::1\])(?::\d{1,5})?$/i
const JSON_TYPE = /^application\/json\s*(?:;|$)/i

export function refuseForgeable(request) {
  if (!LOOPBACK_HOST.test(String(request.headers.host ?? ''))) {
    throw new HttpError(403, { error: 'Control requests must be addressed to a loopback host' })
  }
  if (!JSON_TYPE.test(String(request.headers['content-type'] ?? ''))) {
    throw new HttpError(415, { error: 'Control requests must be sent as application/json' })
  }
}
