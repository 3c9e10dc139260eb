// Access tokens shaped like the hosted service's: signed JSON web tokens
// (HS256), since its client library reads their expiry from the payload.

import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto'

function base64url(value) {
  return Buffer.from(value).toString('base64url')
}

export function makeSigner(secret = randomBytes(32)) {
  const signature = (data) => createHmac('sha256', secret).update(data).digest('base64url')
  return {
    sign(payload) {
      const data = `${base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${base64url(JSON.stringify(payload))}`
      return `${data}.${signature(data)}`
    },
    // The payload when the signature holds, else null; expiry is the caller's.
    verify(token) {
      const parts = String(token).split('.')
      if (parts.length !== 3) return null
      const expected = Buffer.from(signature(`${parts[0]}.${parts[1]}`))
      const given = Buffer.from(parts[2])
      if (expected.length !== given.length || !timingSafeEqual(expected, given)) return null
      try {
        return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'))
      } catch {
        return null
      }
    },
  }
}

export function opaqueToken(bytes = 16) {
  return randomBytes(bytes).toString('base64url')
}
