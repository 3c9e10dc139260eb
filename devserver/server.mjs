#!/usr/bin/env node
// The local stand-in for the maker's API and the auth service, on one port:
//   node devserver/server.mjs [--port 8787] [--host 127.0.0.1] [--quiet] [--token-lifetime 3600]

import { parseArgs } from 'node:util'
import { signInLink, signInLinkLine } from './sign-in-link.mjs'
import { createStandIn } from './stand-in.mjs'

function usage(message) {
  console.error(`devserver: ${message}`)
  console.error('usage: node devserver/server.mjs [--port N] [--host ADDRESS] [--quiet] [--token-lifetime SECONDS]')
  process.exit(2)
}

function wholeNumber(text, name, min, max) {
  const value = Number(text)
  if (!/^\d+$/.test(text) || value < min || value > max) usage(`--${name} must be a whole number from ${min} to ${max}`)
  return value
}

let values
try {
  ;({ values } = parseArgs({
    options: {
      port: { type: 'string', default: '8787' },
      host: { type: 'string', default: '127.0.0.1' },
      quiet: { type: 'boolean', default: false },
      'token-lifetime': { type: 'string', default: '3600' },
    },
  }))
} catch (err) {
  usage(err.message)
}

const standIn = createStandIn({
  logRequests: !values.quiet,
  tokenLifetimeSeconds: wholeNumber(values['token-lifetime'], 'token-lifetime', 1, 86_400),
})

try {
  const origin = await standIn.listen(wholeNumber(values.port, 'port', 0, 65_535), values.host)
  console.log(`[devserver] listening on ${origin}`)
  console.log(`[devserver] sign in as ${standIn.auth.accounts().map((a) => a.email).join(' or ')}; codes are printed here`)
  const email = standIn.auth.accounts()[0].email
  console.log(`[devserver] ${signInLinkLine(email, signInLink(standIn.auth.startSession(email)))}`)
} catch (err) {
  console.error(`devserver: cannot listen on ${values.host}:${values.port}: ${err.message}`)
  process.exit(1)
}

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    void standIn.close().then(() => process.exit(0))
  })
}
