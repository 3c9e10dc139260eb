// What tests may ask of the stand-in under /__control/: failures, delays,
// holds until released and hangs after the headers of the next requests, the
// requests held now, sessions without their user,
// one entity tag for every account, state answers with a body given as it is,
// token rotation, the last one-time code, a sign-in link, the requests it
// answered, and the state of an account (one sent, or one of many generated
// finds).

import { refuseForgeable } from './control-guard.mjs'
import { fixtureAccounts } from './fixture.mjs'
import { badRequest, HttpError, queryOf } from './http.mjs'
import { findRoute } from './routes.mjs'
import { signInLink, signInLinkLine } from './sign-in-link.mjs'
import { stateDocument } from './state-document.mjs'
import { emptyBody, isObject } from './validation.mjs'

const MAX_MANY_FINDS = 20_000

// A misspelt option would otherwise pass unnoticed and leave its default.
function options(body, ...known) {
  if (body === undefined) return {}
  if (!isObject(body)) throw badRequest('Body must be a JSON object')
  for (const field of Object.keys(body)) {
    if (!known.includes(field)) throw badRequest(`Unknown field: ${field}`)
  }
  return body
}

function textOrNull(value, field) {
  if (value !== undefined && value !== null && typeof value !== 'string') throw badRequest(`${field} must be a string or null`)
  return value ?? null
}

function integer(value, field, min, max, fallback) {
  if (value === undefined && fallback !== undefined) return fallback
  if (!Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${field} must be a whole number between ${min} and ${max}`)
  }
  return value
}

// The requests an option applies to: those whose path starts with it.
function pathOption(body) {
  const path = body.path ?? '/'
  if (typeof path !== 'string' || !path.startsWith('/')) throw badRequest('path must start with /')
  return path
}

function accountNamed(auth, email) {
  if (typeof email !== 'string' || email === '') throw badRequest('email is required')
  const account = auth.accounts().find((a) => a.email === email.toLowerCase())
  if (!account) throw new HttpError(404, { error: `No account ${email}` })
  return account
}

// A route that applies a fault to the next `count` requests under `path`.
function countedRoute(name, apply) {
  return {
    method: 'POST',
    path: [name],
    handler: async ({ readBody, faults }) => {
      const body = options(await readBody(), 'count', 'path')
      apply(faults, { count: integer(body.count, 'count', 1, 1000, 1), path: pathOption(body) })
      return { status: 200, body: { ok: true } }
    },
  }
}

const ROUTES = [
  {
    method: 'POST',
    path: ['fail'],
    handler: async ({ readBody, faults }) => {
      const body = options(await readBody(), 'status', 'count', 'path', 'message')
      const path = pathOption(body)
      if (body.message !== undefined && typeof body.message !== 'string') throw badRequest('message must be a string')
      faults.failNext({
        status: integer(body.status, 'status', 400, 599),
        count: integer(body.count, 'count', 1, 1000, 1),
        path,
        message: body.message,
      })
      return { status: 200, body: { ok: true } }
    },
  },
  {
    method: 'POST',
    path: ['delay'],
    handler: async ({ readBody, faults }) => {
      const body = options(await readBody(), 'ms', 'count', 'path')
      const path = pathOption(body)
      faults.delayNext({
        ms: integer(body.ms, 'ms', 0, 60_000),
        count: body.count === undefined ? undefined : integer(body.count, 'count', 1, 1000),
        path,
      })
      return { status: 200, body: { ok: true } }
    },
  },
  countedRoute('hang', (faults, next) => faults.hangNext(next)),
  countedRoute('hold', (faults, next) => faults.holdNext(next)),
  {
    method: 'GET',
    path: ['held'],
    handler: ({ faults }) => ({ status: 200, body: { requests: faults.held() } }),
  },
  {
    // Answers once the requests it lets go have been answered.
    method: 'POST',
    path: ['release'],
    handler: async ({ readBody, faults }) => {
      const body = options(await readBody(), 'path')
      const path = pathOption(body)
      return { status: 200, body: { released: await faults.release(path) } }
    },
  },
  {
    method: 'POST',
    path: ['omit-user'],
    handler: async ({ readBody, faults }) => {
      const body = options(await readBody(), 'count')
      faults.omitUserNext(integer(body.count, 'count', 0, 1000, 1))
      return { status: 200, body: { ok: true } }
    },
  },
  {
    method: 'POST',
    path: ['entity-tag'],
    handler: async ({ readBody, faults }) => {
      const body = options(await readBody(), 'tag')
      faults.fixEntityTag(textOrNull(body.tag, 'tag'))
      return { status: 200, body: { ok: true } }
    },
  },
  {
    method: 'POST',
    path: ['state-body'],
    handler: async ({ readBody, faults }) => {
      const body = options(await readBody(), 'body', 'count')
      if (!Object.hasOwn(body, 'body') && body.count !== 0) throw badRequest('body is required')
      faults.answerStateWith({
        body: body.body,
        count: body.count === undefined ? undefined : integer(body.count, 'count', 0, 1000),
      })
      return { status: 200, body: { ok: true } }
    },
  },
  {
    method: 'POST',
    path: ['rotate-tokens'],
    handler: async ({ readBody, auth }) => {
      const body = options(await readBody(), 'refresh', 'lifetime')
      if (body.refresh !== undefined && typeof body.refresh !== 'boolean') throw badRequest('refresh must be a boolean')
      if (body.lifetime !== undefined) auth.tokenLifetimeSeconds = integer(body.lifetime, 'lifetime', 1, 86_400)
      auth.rotate({ refresh: body.refresh ?? false })
      return { status: 200, body: { ok: true } }
    },
  },
  {
    method: 'GET',
    path: ['last-code'],
    handler: ({ request, auth }) => {
      const email = queryOf(request.url).get('email') ?? undefined
      const last = auth.lastCode(email)
      if (!last) throw new HttpError(404, { error: 'No code was sent' })
      return { status: 200, body: last }
    },
  },
  {
    // Each read starts a new session, so every link works on its own.
    method: 'GET',
    path: ['sign-in-link'],
    handler: ({ request, auth, log }) => {
      const email = queryOf(request.url).get('email') ?? fixtureAccounts[0].email
      const account = accountNamed(auth, email)
      const link = signInLink(auth.startSession(account.email))
      log(signInLinkLine(account.email, link))
      return { status: 200, body: { email: account.email, link } }
    },
  },
  {
    method: 'POST',
    path: ['accounts'],
    handler: async ({ readBody, auth }) => {
      const body = options(await readBody(), 'email', 'name', 'company')
      if (typeof body.email !== 'string' || !/^[^\s@]+@[^\s@]+$/.test(body.email)) throw badRequest('email is required')
      const name = textOrNull(body.name, 'name')
      const company = textOrNull(body.company, 'company')
      const account = auth.addAccount({ email: body.email, name, company })
      return { status: 200, body: { id: account.id, email: account.email } }
    },
  },
  {
    method: 'PUT',
    path: ['state'],
    handler: async ({ readBody, auth, states }) => {
      const body = options(await readBody(), 'email', 'state')
      const account = accountNamed(auth, body.email)
      states.replace(account, stateDocument(body.state))
      return { status: 200, body: { ok: true } }
    },
  },
  {
    method: 'POST',
    path: ['many-finds'],
    handler: async ({ readBody, auth, states }) => {
      const body = options(await readBody(), 'email', 'count')
      const account = accountNamed(auth, body.email)
      states.replaceWithManyFinds(account, integer(body.count, 'count', 1, MAX_MANY_FINDS))
      return { status: 200, body: { ok: true } }
    },
  },
  {
    method: 'GET',
    path: ['requests'],
    handler: ({ journal }) => ({ status: 200, body: { requests: journal.entries() } }),
  },
  {
    method: 'POST',
    path: ['reset'],
    handler: async ({ readBody, faults, journal, states }) => {
      emptyBody(await readBody())
      faults.reset()
      journal.clear()
      states.clear()
      return { status: 200, body: { ok: true } }
    },
  },
]

export function handleControl(context) {
  refuseForgeable(context.request)
  const { handler } = findRoute(ROUTES, context.request.method, context.segments)
  return handler(context)
}
