// Accounts, one-time codes and sessions of the stand-in's auth service.
// Sessions hold one refresh token at a time (each refresh replaces it); access
// tokens name their session and the generation they were issued in, so that
// signing out or rotating makes the old ones fail at once.

import { randomInt, randomUUID } from 'node:crypto'
import { makeSigner, opaqueToken } from './tokens.mjs'

const CODE_LIFETIME_MS = 60 * 60 * 1000
// The hosted service's limits, per address here: e-mails sent in an hour,
// and code checks in five minutes.
const CODES_PER_HOUR = 30
const VERIFICATIONS_PER_FIVE_MINUTES = 30

// A failure in the shape of the hosted service's error answers.
export class AuthFailure extends Error {
  constructor(status, code, message) {
    super(message)
    this.status = status
    this.code = code
  }
}

// Counts events per key within a sliding window.
class RateLimit {
  #limit
  #windowMs
  #now
  #times = new Map()

  constructor(limit, windowMs, now) {
    this.#limit = limit
    this.#windowMs = windowMs
    this.#now = now
  }

  // False, and nothing counted, when the key has used up its window.
  take(key) {
    const now = this.#now()
    const recent = (this.#times.get(key) ?? []).filter((t) => t > now - this.#windowMs)
    if (recent.length >= this.#limit) {
      this.#times.set(key, recent)
      return false
    }
    recent.push(now)
    this.#times.set(key, recent)
    return true
  }
}

export class AuthStore {
  #now
  #signer = makeSigner()
  #accounts = new Map()
  #codes = new Map()
  #sessions = new Map()
  #generation = 0
  #lastCode = null
  #codesSent
  #verifications

  constructor({ now = Date.now, tokenLifetimeSeconds = 3600, accounts = [] } = {}) {
    this.#now = now
    this.#codesSent = new RateLimit(CODES_PER_HOUR, 60 * 60 * 1000, now)
    this.#verifications = new RateLimit(VERIFICATIONS_PER_FIVE_MINUTES, 5 * 60 * 1000, now)
    this.tokenLifetimeSeconds = tokenLifetimeSeconds
    for (const account of accounts) this.addAccount(account)
  }

  addAccount({ email, name = null, company = null }) {
    const key = email.toLowerCase()
    const existing = this.#accounts.get(key)
    if (existing) return existing
    const account = { id: randomUUID(), email: key, name, company, created_at: new Date(this.#now()).toISOString() }
    this.#accounts.set(key, account)
    return account
  }

  accounts() {
    return [...this.#accounts.values()]
  }

  // Returns the code so the caller can print it in place of the e-mail.
  requestCode(email, createUser) {
    if (!this.#accounts.has(email)) {
      if (!createUser) throw new AuthFailure(422, 'otp_disabled', 'Signups not allowed for otp')
      this.addAccount({ email })
    }
    if (!this.#codesSent.take(email)) throw new AuthFailure(429, 'over_email_send_rate_limit', 'Email rate limit exceeded')
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0')
    this.#codes.set(email, { code, expiresAt: this.#now() + CODE_LIFETIME_MS })
    this.#lastCode = { email, code }
    return code
  }

  lastCode(email) {
    if (email === undefined) return this.#lastCode
    const entry = this.#codes.get(email.toLowerCase())
    return entry ? { email: email.toLowerCase(), code: entry.code } : null
  }

  verifyCode(email, token) {
    if (!this.#verifications.take(email)) throw new AuthFailure(429, 'over_request_rate_limit', 'Request rate limit reached')
    const entry = this.#codes.get(email)
    const given = token.replace(/\s+/g, '')
    if (!entry || entry.expiresAt <= this.#now() || entry.code !== given) {
      throw new AuthFailure(403, 'otp_expired', 'Token has expired or is invalid')
    }
    this.#codes.delete(email)
    return this.startSession(email)
  }

  // A new session of an existing account, as a sign-in link carries it.
  startSession(email) {
    const key = email.toLowerCase()
    if (!this.#accounts.has(key)) throw new AuthFailure(404, 'user_not_found', 'User not found')
    const session = { id: randomUUID(), email: key, refreshToken: opaqueToken() }
    this.#sessions.set(session.id, session)
    return this.#sessionBody(session)
  }

  refresh(refreshToken) {
    const session = [...this.#sessions.values()].find((s) => s.refreshToken === refreshToken)
    if (!session) {
      throw new AuthFailure(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found')
    }
    session.refreshToken = opaqueToken()
    return this.#sessionBody(session)
  }

  // The account and session an access token stands for, or an AuthFailure.
  check(accessToken) {
    const claims = accessToken ? this.#signer.verify(accessToken) : null
    if (!claims || claims.gen !== this.#generation || claims.exp * 1000 <= this.#now()) {
      throw new AuthFailure(403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token is expired')
    }
    const session = this.#sessions.get(claims.session_id)
    if (!session) throw new AuthFailure(403, 'session_not_found', 'Session from session_id claim in JWT does not exist')
    return { account: this.#accounts.get(session.email), session }
  }

  user(accessToken) {
    return this.#userBody(this.check(accessToken).account)
  }

  signOut(accessToken, scope) {
    const { session } = this.check(accessToken)
    for (const other of [...this.#sessions.values()]) {
      const same = other.id === session.id
      const ofUser = other.email === session.email
      if ((scope === 'local' && same) || (scope === 'global' && ofUser) || (scope === 'others' && ofUser && !same)) {
        this.#sessions.delete(other.id)
      }
    }
  }

  // Every access token issued so far stops working; with `refresh`, so do the
  // refresh tokens, which ends every session at its next refresh.
  rotate({ refresh = false } = {}) {
    this.#generation += 1
    if (refresh) this.#sessions.clear()
  }

  #userBody(account) {
    return {
      id: account.id,
      aud: 'authenticated',
      role: 'authenticated',
      email: account.email,
      email_confirmed_at: account.created_at,
      app_metadata: { provider: 'email', providers: ['email'] },
      user_metadata: { name: account.name },
      identities: [],
      created_at: account.created_at,
      updated_at: account.created_at,
    }
  }

  #sessionBody(session) {
    const account = this.#accounts.get(session.email)
    const issuedAt = Math.floor(this.#now() / 1000)
    const expiresAt = issuedAt + this.tokenLifetimeSeconds
    const accessToken = this.#signer.sign({
      sub: account.id,
      email: account.email,
      aud: 'authenticated',
      role: 'authenticated',
      session_id: session.id,
      gen: this.#generation,
      // Two tokens issued within one second must still differ.
      jti: randomUUID(),
      iat: issuedAt,
      exp: expiresAt,
    })
    return {
      access_token: accessToken,
      token_type: 'bearer',
      expires_in: this.tokenLifetimeSeconds,
      expires_at: expiresAt,
      refresh_token: session.refreshToken,
      user: this.#userBody(account),
    }
  }
}
