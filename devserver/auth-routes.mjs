// The endpoints of the hosted auth service that its client library calls for
// sign-in with an e-mailed one-time code, under /auth/v1/. The code is printed
// on the console instead of mailed.

import { AuthFailure } from './accounts.mjs'
import { bearerToken, HttpError, queryOf } from './http.mjs'
import { findRoute } from './routes.mjs'
import { otpBody, refreshBody, verifyBody } from './validation.mjs'

export const AUTH_API_VERSION = '2024-01-01'
const SIGN_OUT_SCOPES = ['global', 'local', 'others']

// The service's error shape: the client library reads `code` (for this API
// version) and `msg`; `error` keeps the stand-in's own rule of an error text.
function failure(status, code, message, headers = {}) {
  return new HttpError(status, { code, error_code: code, msg: message, error: message }, headers)
}

// A session answer as the test asked for it: without its user, when told.
function asked(session, faults) {
  if (!faults.takeOmitUser()) return session
  const { user: _, ...withoutUser } = session
  return withoutUser
}

const ROUTES = [
  {
    method: 'POST',
    path: ['otp'],
    handler: async ({ readBody, auth, log }) => {
      const { email, createUser } = otpBody(await readBody())
      const code = auth.requestCode(email, createUser)
      log(`one-time code for ${email}: ${code}`)
      return { status: 200, body: {} }
    },
  },
  {
    method: 'POST',
    path: ['verify'],
    handler: async ({ readBody, auth, faults }) => {
      const { email, token } = verifyBody(await readBody())
      return { status: 200, body: asked(auth.verifyCode(email, token), faults) }
    },
  },
  {
    method: 'POST',
    path: ['token'],
    handler: async ({ request, readBody, auth, faults }) => {
      const grant = queryOf(request.url).get('grant_type')
      if (grant !== 'refresh_token') throw failure(400, 'validation_failed', `Unsupported grant_type: ${grant ?? ''}`)
      return { status: 200, body: asked(auth.refresh(refreshBody(await readBody()).refreshToken), faults) }
    },
  },
  {
    method: 'GET',
    path: ['user'],
    handler: ({ request, auth }) => ({ status: 200, body: auth.user(bearerToken(request)) }),
  },
  {
    method: 'POST',
    path: ['logout'],
    handler: ({ request, auth }) => {
      const scope = queryOf(request.url).get('scope') ?? 'global'
      if (!SIGN_OUT_SCOPES.includes(scope)) throw failure(400, 'validation_failed', `Unknown scope: ${scope}`)
      auth.signOut(bearerToken(request), scope)
      return { status: 204 }
    },
  },
]

// Every failure in the service's shape, with its API version header.
function asServiceError(err, headers) {
  if (err instanceof AuthFailure) return failure(err.status, err.code, err.message, headers)
  if (!(err instanceof HttpError)) return err
  if (err.body?.code !== undefined) return new HttpError(err.status, err.body, { ...headers, ...err.headers })
  const message = err.body?.error ?? err.message
  const code = err.status === 400 ? 'validation_failed' : 'request_failed'
  return failure(err.status, code, message, { ...headers, ...err.headers })
}

export async function handleAuth({ request, segments, readBody, auth, faults, log }) {
  const headers = { 'X-Supabase-Api-Version': AUTH_API_VERSION }
  try {
    const { handler } = findRoute(ROUTES, request.method, segments)
    // The service refuses every call that does not name a project key.
    if (!request.headers.apikey) throw failure(401, 'no_api_key', 'No API key found in request')
    const answer = await handler({ request, readBody, auth, faults, log })
    return { ...answer, headers: { ...headers, ...answer.headers } }
  } catch (err) {
    throw asServiceError(err, headers)
  }
}
