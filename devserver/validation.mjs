// Checks of every request body the stand-in takes. Each check returns the
// values it read, or throws a 400 whose `error` says what is wrong, the way a
// careful real API answers.

import { badRequest } from './http.mjs'

export const DECISIONS = Object.freeze(['take', 'pass', 'snooze'])
export const MAX_SNOOZE_HOURS = 336
export const MAX_SEEN_IDS = 200
const CLOCK_TIME = /^\d{1,2}:\d{2}$/
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/

export function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

export function requireObject(body, what = 'Body') {
  if (!isObject(body)) throw badRequest(`${what} must be a JSON object`)
  return body
}

function requireText(body, field, { pattern, maxLength = 200 } = {}) {
  const value = body[field]
  if (value === undefined || value === null) throw badRequest(`${field} is required`)
  if (typeof value !== 'string') throw badRequest(`${field} must be a string`)
  if (value.trim() === '') throw badRequest(`${field} must not be empty`)
  if (value.length > maxLength) throw badRequest(`${field} must be at most ${maxLength} characters`)
  if (pattern && !pattern.test(value)) throw badRequest(`${field} has an invalid format`)
  return value
}

function optionalBoolean(body, field) {
  const value = body[field]
  if (value === undefined || value === null) return undefined
  if (typeof value !== 'boolean') throw badRequest(`${field} must be a boolean`)
  return value
}

function integerIn(value, field, min, max) {
  if (typeof value !== 'number' || !Number.isInteger(value)) throw badRequest(`${field} must be a whole number`)
  if (value < min || value > max) throw badRequest(`${field} must be between ${min} and ${max}`)
  return value
}

export function decisionBody(body) {
  requireObject(body)
  const { decision, snooze_hours: hours } = body
  if (decision === undefined || decision === null) throw badRequest('decision is required')
  if (typeof decision !== 'string') throw badRequest('decision must be a string')
  if (!DECISIONS.includes(decision)) throw badRequest(`Unknown decision: ${decision}`)
  if (decision !== 'snooze') {
    if (hours !== undefined && hours !== null) throw badRequest('snooze_hours is only allowed with decision snooze')
    return { decision }
  }
  if (hours === undefined || hours === null) throw badRequest('snooze_hours is required for a snooze')
  return { decision, snooze_hours: integerIn(hours, 'snooze_hours', 1, MAX_SNOOZE_HOURS) }
}

export function seenBody(body) {
  requireObject(body)
  const { ids } = body
  if (ids === undefined || ids === null) throw badRequest('ids is required')
  if (!Array.isArray(ids)) throw badRequest('ids must be a list')
  if (ids.length === 0) throw badRequest('ids must not be empty')
  if (ids.length > MAX_SEEN_IDS) throw badRequest(`ids must hold at most ${MAX_SEEN_IDS} entries`)
  if (!ids.every((id) => typeof id === 'string' && id !== '')) throw badRequest('ids must be non-empty strings')
  return { ids }
}

// For calls that take no body: nothing, or an empty object.
export function emptyBody(body) {
  if (body === undefined) return {}
  if (!isObject(body) || Object.keys(body).length > 0) throw badRequest('This request takes no body')
  return {}
}

export function deviceBody(body) {
  requireObject(body)
  const info = {
    platform: requireText(body, 'platform', { maxLength: 20 }),
    app_version: requireText(body, 'app_version', { maxLength: 40 }),
    os_version: requireText(body, 'os_version', { maxLength: 40 }),
    device_id: requireText(body, 'device_id'),
    locale: requireText(body, 'locale', { pattern: /^[A-Za-z]{2}$/ }),
  }
  const pushToken = body.push_token
  if (pushToken !== undefined && pushToken !== null && typeof pushToken !== 'string') {
    throw badRequest('push_token must be a string or null')
  }
  return { ...info, push_token: pushToken ?? null }
}

const SETTING_CHECKS = {
  max_per_day: (v, f) => integerIn(v, f, 1, 100),
  min_fit: (v, f) => integerIn(v, f, 0, 100),
  awards: (v, f) => booleanValue(v, f),
  competitors: (v, f) => booleanValue(v, f),
  reminder_days: (v, f) => integerIn(v, f, 1, 30),
  quiet_hours: (v, f) => quietHours(v, f),
  sound: (v, f) => booleanValue(v, f),
  badge: (v, f) => booleanValue(v, f),
}

function booleanValue(value, field) {
  if (typeof value !== 'boolean') throw badRequest(`${field} must be a boolean`)
  return value
}

function quietHours(value, field) {
  requireObject(value, field)
  for (const end of ['start', 'end']) {
    if (typeof value[end] !== 'string' || !CLOCK_TIME.test(value[end])) {
      throw badRequest(`${field}.${end} must be a clock time like 22:00`)
    }
  }
  return { start: value.start, end: value.end }
}

// Own names only: "constructor" or "__proto__" is no setting, though every
// object answers to it.
export function checkedSettings(value, what = 'settings') {
  const settings = requireObject(value, what)
  const checked = {}
  for (const [field, setting] of Object.entries(settings)) {
    if (!Object.hasOwn(SETTING_CHECKS, field)) throw badRequest(`Unknown setting: ${field}`)
    checked[field] = SETTING_CHECKS[field](setting, `${what}.${field}`)
  }
  return checked
}

export function settingsBody(body) {
  requireObject(body)
  return checkedSettings(body.settings)
}

export function otpBody(body) {
  requireObject(body)
  const email = requireText(body, 'email', { pattern: EMAIL, maxLength: 320 })
  const createUser = optionalBoolean(body, 'create_user')
  if (body.data !== undefined && body.data !== null && !isObject(body.data)) throw badRequest('data must be an object')
  return { email: email.toLowerCase(), createUser: createUser ?? true }
}

export function verifyBody(body) {
  requireObject(body)
  const email = requireText(body, 'email', { pattern: EMAIL, maxLength: 320 })
  const token = requireText(body, 'token', { maxLength: 20 })
  const type = requireText(body, 'type')
  if (!['email', 'magiclink'].includes(type)) throw badRequest(`Unsupported verification type: ${type}`)
  return { email: email.toLowerCase(), token }
}

export function refreshBody(body) {
  requireObject(body)
  return { refreshToken: requireText(body, 'refresh_token', { maxLength: 200 }) }
}
