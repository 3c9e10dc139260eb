// The maker's REST API under /api/fenik/, for the signed-in user that the
// bearer token names.

import { AuthFailure } from './accounts.mjs'
import { bearerToken, HttpError } from './http.mjs'
import { findRoute } from './routes.mjs'
import { decisionBody, deviceBody, emptyBody, seenBody, settingsBody } from './validation.mjs'

function ifNoneMatchHolds(header, etag) {
  if (!header) return false
  const weak = (tag) => tag.trim().replace(/^W\//, '')
  return header.split(',').some((tag) => tag.trim() === '*' || weak(tag) === weak(etag))
}

const ROUTES = [
  {
    method: 'GET',
    path: ['state'],
    handler: ({ request, account, states, faults }) => {
      const forced = faults.takeStateBody()
      if (forced) return { status: 200, body: forced.body, headers: { 'Cache-Control': 'private, no-store' } }
      const { document, etag: ownTag } = states.document(account)
      const etag = faults.fixedEntityTag ?? ownTag
      // The page keeps its own copy and revalidates it itself; a browser cache
      // in between would turn its unconditional fetches into conditional ones.
      const headers = { ETag: etag, 'Cache-Control': 'private, no-store' }
      if (ifNoneMatchHolds(request.headers['if-none-match'], etag)) return { status: 304, headers }
      return { status: 200, body: document, headers }
    },
  },
  {
    method: 'POST',
    path: ['events', 'seen'],
    handler: async ({ readBody, account, states }) => ({
      status: 200,
      body: states.markSeen(account, seenBody(await readBody()).ids),
    }),
  },
  {
    method: 'POST',
    path: ['events', ':id', 'decision'],
    handler: async ({ readBody, params, account, states }) => ({
      status: 200,
      body: states.decide(account, params.id, decisionBody(await readBody())),
    }),
  },
  {
    method: 'POST',
    path: ['reminders', ':id', 'ack'],
    handler: async ({ readBody, params, account, states }) => {
      emptyBody(await readBody())
      return { status: 200, body: states.ack(account, params.id) }
    },
  },
  {
    method: 'POST',
    path: ['run'],
    handler: async ({ readBody, account, states }) => {
      emptyBody(await readBody())
      return { status: 200, body: states.run(account) }
    },
  },
  {
    method: 'POST',
    path: ['device'],
    handler: async ({ readBody, account, states }) => ({
      status: 200,
      body: states.registerDevice(account, deviceBody(await readBody())),
    }),
  },
  {
    method: 'PATCH',
    path: ['profile'],
    handler: async ({ readBody, account, states }) => ({
      status: 200,
      body: states.patchSettings(account, settingsBody(await readBody())),
    }),
  },
]

function signedInAccount(request, auth) {
  const token = bearerToken(request)
  if (!token) throw new HttpError(401, { error: 'Missing bearer token' })
  try {
    return auth.check(token).account
  } catch (err) {
    if (err instanceof AuthFailure) throw new HttpError(401, { error: 'Invalid or expired token' })
    throw err
  }
}

// The path is checked first, then the token, and only then the body.
export function handleApi({ request, segments, readBody, auth, states, faults }) {
  const { handler, params } = findRoute(ROUTES, request.method, segments)
  const account = signedInAccount(request, auth)
  return handler({ request, params, readBody, account, states, faults })
}
