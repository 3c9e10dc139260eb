// The stand-in as a request handler: CORS first, then the injected faults
// (a request held until the test releases it first of all),
// then the API, auth or control routes. Every answer is JSON or empty.

import { createServer } from 'node:http'
import { setTimeout as sleep } from 'node:timers/promises'
import { AuthStore } from './accounts.mjs'
import { handleApi } from './api-routes.mjs'
import { handleAuth } from './auth-routes.mjs'
import { handleControl } from './control-routes.mjs'
import { corsHeaders, preflightHeaders } from './cors.mjs'
import { Faults } from './faults.mjs'
import { fixtureAccounts } from './fixture.mjs'
import { HttpError, pathSegments, readJsonBody, sendEmpty, sendJson } from './http.mjs'
import { Journal } from './journal.mjs'
import { StateStore } from './states.mjs'

const AREAS = [
  { prefix: ['api', 'fenik'], handle: handleApi, faulty: true },
  { prefix: ['auth', 'v1'], handle: handleAuth, faulty: true },
  { prefix: ['__control'], handle: handleControl, faulty: false },
]

function areaOf(segments) {
  return AREAS.find((area) => area.prefix.every((segment, i) => segments[i] === segment)) ?? null
}

function send(response, { status, body, headers, hang }) {
  // The headers go out at once; the body never comes, and the connection
  // stays open until the client gives up or the stand-in closes.
  if (hang) response.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' }).flushHeaders()
  else if (body === undefined) sendEmpty(response, status, headers)
  else sendJson(response, status, body, headers)
}

export function createStandIn({
  now = Date.now,
  log = (line) => console.log(`[devserver] ${line}`),
  logRequests = true,
  tokenLifetimeSeconds = 3600,
} = {}) {
  const auth = new AuthStore({ now, tokenLifetimeSeconds, accounts: fixtureAccounts })
  const states = new StateStore({ now })
  const faults = new Faults()
  const journal = new Journal()

  async function answer(request, segments, area) {
    if (request.method === 'OPTIONS') return { status: 204, headers: preflightHeaders(request) }
    if (!area) {
      if (segments.length === 0 && request.method === 'GET') {
        return { status: 200, body: { service: 'Zolva Fenik stand-in', accounts: auth.accounts().map((a) => a.email) } }
      }
      throw new HttpError(404, { error: 'Not found' })
    }
    if (area.faulty) {
      if (faults.takeHang(request.url)) return { status: 200, hang: true }
      const delay = faults.takeDelay(request.url)
      if (delay > 0) await sleep(delay)
      const failure = faults.takeFailure(request.url)
      if (failure) throw new HttpError(failure.status, { error: failure.message })
    }
    let body
    const readBody = () => (body ??= readJsonBody(request))
    return area.handle({
      request,
      segments: segments.slice(area.prefix.length),
      readBody,
      auth,
      states,
      faults,
      journal,
      log,
    })
  }

  async function handle(request, response) {
    const started = performance.now()
    for (const [name, value] of Object.entries(corsHeaders(request))) response.setHeader(name, value)
    let area = null
    let status = 500
    let hold = null
    try {
      const segments = pathSegments(request.url ?? '/')
      area = areaOf(segments)
      if (area?.faulty && request.method !== 'OPTIONS') hold = faults.takeHold(request.method, request.url)
      if (hold) await hold.released
      const result = await answer(request, segments, area)
      status = result.status
      send(response, result)
    } catch (err) {
      if (err instanceof HttpError) {
        status = err.status
        sendJson(response, err.status, err.body, err.headers)
      } else {
        log(`error: ${err?.stack ?? err}`)
        if (!response.headersSent) sendJson(response, 500, { error: 'Internal error' })
      }
    }
    if (area?.faulty && request.method !== 'OPTIONS') {
      journal.add({
        method: request.method,
        path: request.url,
        status,
        conditional: request.headers['if-none-match'] !== undefined,
      })
    }
    // Whoever released it learns of the answer once it is in the journal.
    hold?.answered()
    if (logRequests) log(`${request.method} ${request.url} -> ${status} in ${Math.round(performance.now() - started)} ms`)
  }

  const server = createServer((request, response) => {
    void handle(request, response)
  })

  return {
    server,
    auth,
    states,
    // Resolves with the origin it listens on (port 0 picks a free port).
    listen(port = 8787, host = '127.0.0.1') {
      return new Promise((resolve, reject) => {
        server.once('error', reject)
        server.listen(port, host, () => {
          server.off('error', reject)
          resolve(`http://${host}:${server.address().port}`)
        })
      })
    },
    close() {
      server.closeAllConnections()
      return new Promise((resolve) => server.close(() => resolve()))
    },
  }
}
