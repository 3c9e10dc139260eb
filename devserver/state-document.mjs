// Checks of the state document a test puts in place of an account's. Every
// field that the stand-in or the page reads must have its type, so that no
// document taken here can make a later request of that account fail. Events
// and reminders may carry fields of their own, as the maker's server's do;
// elsewhere an unknown field is refused.

import { badRequest } from './http.mjs'
import { checkedSettings, DECISIONS, isObject, requireObject } from './validation.mjs'

const EVENT_KINDS = Object.freeze(['find', 'award', 'competitor'])
const COUNTRY = /^[A-Z]{2}$/
const MAX_XP = 1_000_000_000
const MAX_COUNT = 1_000_000

const text = (value, what) => {
  if (typeof value !== 'string') throw badRequest(`${what} must be a string`)
  return value
}

const nonEmptyText = (value, what) => {
  if (text(value, what) === '') throw badRequest(`${what} must not be empty`)
  return value
}

const textOrNull = (value, what) => {
  if (value !== null && typeof value !== 'string') throw badRequest(`${what} must be a string or null`)
  return value
}

const isoTime = (value, what) => {
  if (typeof value !== 'string' || !Number.isFinite(Date.parse(value))) throw badRequest(`${what} must be an ISO time`)
  return value
}

const isoTimeOrNull = (value, what) => {
  if (value !== null && (typeof value !== 'string' || !Number.isFinite(Date.parse(value)))) {
    throw badRequest(`${what} must be an ISO time or null`)
  }
  return value
}

const objectOrNull = (value, what) => {
  if (value !== null && !isObject(value)) throw badRequest(`${what} must be a JSON object or null`)
  return value
}

const wholeNumber = (max) => (value, what) => {
  if (!Number.isInteger(value) || value < 0 || value > max) throw badRequest(`${what} must be a whole number between 0 and ${max}`)
  return value
}

const oneOf = (values, { orNull = false } = {}) => (value, what) => {
  if ((orNull && value === null) || values.includes(value)) return value
  throw badRequest(`${what} must be one of ${values.join(', ')}${orNull ? ', or null' : ''}`)
}

const fitOrNull = (value, what) => {
  if (value !== null && (typeof value !== 'number' || !(value >= 0 && value <= 100))) {
    throw badRequest(`${what} must be a number from 0 to 100, or null`)
  }
  return value
}

const listOf = (check) => (value, what) => {
  if (!Array.isArray(value)) throw badRequest(`${what} must be a list`)
  return value.map((entry, i) => check(entry, `${what}[${i}]`))
}

const countryCode = (value, what) => {
  if (typeof value !== 'string' || !COUNTRY.test(value)) throw badRequest(`${what} must be a two-letter country code`)
  return value
}

// A record checked field by field. `required` fields must be there; with
// `open`, fields not named in `fields` are kept as sent, else refused.
function record(fields, { required = [], open = false } = {}) {
  return (value, what) => {
    requireObject(value, what)
    for (const field of required) {
      if (!Object.hasOwn(value, field) || value[field] === null) throw badRequest(`${what}.${field} is required`)
    }
    const checked = {}
    for (const [field, entry] of Object.entries(value)) {
      if (Object.hasOwn(fields, field)) checked[field] = fields[field](entry, `${what}.${field}`)
      else if (open) Object.defineProperty(checked, field, { value: entry, enumerable: true, writable: true, configurable: true })
      else throw badRequest(`Unknown field: ${what}.${field}`)
    }
    return checked
  }
}

// Ids name events and reminders in the API's paths: one entry each.
function uniqueIds(check) {
  return (value, what) => {
    const entries = check(value, what)
    const seen = new Set()
    entries.forEach((entry, i) => {
      if (seen.has(entry.id)) throw badRequest(`${what}[${i}].id repeats ${entry.id}`)
      seen.add(entry.id)
    })
    return entries
  }
}

const profile = record({
  user_id: text,
  name: textOrNull,
  company: textOrNull,
  locale: nonEmptyText,
  markets: listOf(countryCode),
  codes: listOf(nonEmptyText),
  xp: wholeNumber(MAX_XP),
  // The stand-in works these three out itself; taken so that a document read
  // from it can be put back.
  level: wholeNumber(MAX_XP),
  next_level_xp: wholeNumber(MAX_XP),
  state_version: wholeNumber(MAX_COUNT),
  settings: (value, what) => checkedSettings(value, what),
  device: objectOrNull,
  last_seen_at: isoTimeOrNull,
  last_run_at: isoTimeOrNull,
})

const event = record(
  {
    id: nonEmptyText,
    kind: oneOf(EVENT_KINDS),
    title: text,
    fit: fitOrNull,
    why: textOrNull,
    created_at: isoTime,
    expires_at: isoTimeOrNull,
    seen_at: isoTimeOrNull,
    decision: oneOf(DECISIONS, { orNull: true }),
    decided_at: isoTimeOrNull,
    snoozed_until: isoTimeOrNull,
    snooze_count: wholeNumber(MAX_COUNT),
    tender: objectOrNull,
    payload: requireObject,
  },
  { required: ['id', 'kind'], open: true },
)

const reminder = record(
  {
    id: nonEmptyText,
    due_at: isoTime,
    kind: nonEmptyText,
    title: text,
    payload: requireObject,
    created_at: isoTime,
    acked_at: isoTimeOrNull,
    tender: objectOrNull,
  },
  { required: ['id', 'due_at'], open: true },
)

const stats = record({
  pending: wholeNumber(MAX_XP),
  taken: wholeNumber(MAX_XP),
  passed: wholeNumber(MAX_XP),
  snoozed: wholeNumber(MAX_XP),
})

const document = record({
  profile,
  events: uniqueIds(listOf(event)),
  reminders: uniqueIds(listOf(reminder)),
  stats,
  // Made afresh at every request; taken for the same reason as the level.
  generated_at: isoTime,
})

// The document as checked, or a 400 saying what is wrong with it.
export function stateDocument(value, what = 'state') {
  return document(value, what)
}
