// Turns whatever the server sent as the state document into a `TenderState`
// with every field present. Never fails: values of the wrong type fall back to
// their defaults and unusable list entries are dropped, so the rest of the page
// reads fields without checking them.

import { amountField, countField, idField, numberField } from './field-readers'
import { levelForXp, levelStartXp } from './level'
import type {
  Profile,
  ProfileSettings,
  QuietHours,
  Reminder,
  Stats,
  Tender,
  TenderEvent,
  TenderState,
} from './state-types'

type Fields = Record<string, unknown>

const DEFAULT_QUIET_START = '20:00'
const DEFAULT_QUIET_END = '08:00'

export function isRecord(value: unknown): value is Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function fieldsOf(value: unknown): Fields {
  return isRecord(value) ? value : {}
}

// Where 0 as much as a value that is no number means "not sent".
function numberOr(value: unknown, fallback: number): number {
  const n = numberField(value)
  return n === null || n === 0 ? fallback : n
}

function numberOrZero(value: unknown): number {
  return numberField(value) ?? 0
}

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

function listOr<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : []
}

// The texts of a list; entries of other types are dropped.
function textsOf(value: unknown): string[] {
  return listOr<unknown>(value).filter((entry): entry is string => typeof entry === 'string' && entry !== '')
}

function normaliseQuietHours(value: unknown): QuietHours {
  const raw = fieldsOf(value)
  return { start: nonEmptyText(raw.start) ?? DEFAULT_QUIET_START, end: nonEmptyText(raw.end) ?? DEFAULT_QUIET_END }
}

// Levels are whole and start at 1.
function levelOr(value: unknown, fallback: number): number {
  const n = numberField(value)
  return n !== null && n >= 1 && Number.isSafeInteger(n) ? n : fallback
}

function normaliseSettings(value: unknown): ProfileSettings {
  const raw = fieldsOf(value)
  return {
    ...raw,
    max_per_day: numberOr(raw.max_per_day, 10),
    // Absent means the server's default; anything else sent is taken at its
    // number value, so a bad value reads as "no minimum".
    min_fit: raw.min_fit === undefined || raw.min_fit === null ? 55 : numberOrZero(raw.min_fit),
    awards: raw.awards === undefined || raw.awards === null ? true : Boolean(raw.awards),
    competitors: raw.competitors === undefined || raw.competitors === null ? true : Boolean(raw.competitors),
    reminder_days: numberOr(raw.reminder_days, 3),
    quiet_hours: normaliseQuietHours(raw.quiet_hours),
  }
}

export function normaliseProfile(value: unknown): Profile {
  const raw = fieldsOf(value)
  const xp = amountField(raw.xp) ?? 0
  const level = levelOr(raw.level, levelForXp(xp))
  const nextLevelXp = amountField(raw.next_level_xp)
  return {
    ...raw,
    user_id: idField(raw.user_id) ?? '',
    name: textOrNull(raw.name),
    company: textOrNull(raw.company),
    locale: nonEmptyText(raw.locale) ?? 'en',
    markets: textsOf(raw.markets),
    codes: textsOf(raw.codes),
    xp,
    level,
    next_level_xp: nextLevelXp || levelStartXp(level + 1),
    settings: normaliseSettings(raw.settings),
    device: raw.device ?? null,
    last_seen_at: textOrNull(raw.last_seen_at),
    last_run_at: textOrNull(raw.last_run_at),
  }
}

// The profile a decision was answered with, read as the state's profile is;
// null when it carries no experience points to go by (none, or of the wrong
// type), which would read as level 1 with nothing earned: the cached profile
// then stays as it is. A level of its own is taken when usable, else worked
// out from the points, as for the state.
export function answeredProfile(value: unknown): Profile | null {
  if (!isRecord(value) || amountField(value.xp) === null) return null
  return normaliseProfile(value)
}

function tenderOrNull(value: unknown): Tender | null {
  return isRecord(value) ? (value as Tender) : null
}

function titleOf(raw: Fields, tender: Tender | null): string {
  if (typeof raw.title === 'string') return raw.title
  return typeof tender?.title === 'string' ? tender.title : ''
}

function normaliseEvent(value: unknown, nowIso: string): TenderEvent | null {
  if (!isRecord(value)) return null
  const id = idField(value.id)
  if (id === null) return null
  const tender = tenderOrNull(value.tender)
  return {
    ...value,
    id,
    kind: nonEmptyText(value.kind) ?? 'find',
    title: titleOf(value, tender),
    fit: numberField(value.fit),
    why: textOrNull(value.why),
    created_at: nonEmptyText(value.created_at) ?? nowIso,
    expires_at: textOrNull(value.expires_at),
    seen_at: textOrNull(value.seen_at),
    decision: (textOrNull(value.decision) as TenderEvent['decision']) ?? null,
    decided_at: textOrNull(value.decided_at),
    snoozed_until: textOrNull(value.snoozed_until),
    snooze_count: countField(value.snooze_count) ?? 0,
    tender,
    payload: fieldsOf(value.payload),
  }
}

function normaliseReminder(value: unknown): Reminder | null {
  if (!isRecord(value)) return null
  const id = idField(value.id)
  const dueAt = nonEmptyText(value.due_at)
  if (id === null || dueAt === null) return null
  const tender = tenderOrNull(value.tender)
  return {
    ...value,
    id,
    due_at: dueAt,
    kind: nonEmptyText(value.kind) ?? 'deadline',
    title: titleOf(value, tender),
    payload: fieldsOf(value.payload),
    created_at: nonEmptyText(value.created_at) ?? dueAt,
    acked_at: textOrNull(value.acked_at),
    tender,
  }
}

function normaliseStats(value: unknown): Stats {
  const raw = fieldsOf(value)
  return {
    pending: countField(raw.pending) ?? 0,
    taken: countField(raw.taken) ?? 0,
    passed: countField(raw.passed) ?? 0,
    snoozed: countField(raw.snoozed) ?? 0,
  }
}

// An id names one event (one reminder): of the entries that share an id only
// the first sent is kept, so that nothing the page keys by it (a card, a row,
// a notification, a decision) ever meets a second one.
function keep<T extends { id: string }>(entries: unknown, normalise: (value: unknown) => T | null): T[] {
  const kept: T[] = []
  const ids = new Set<string>()
  for (const entry of listOr<unknown>(entries)) {
    const normalised = normalise(entry)
    if (normalised === null || ids.has(normalised.id)) continue
    ids.add(normalised.id)
    kept.push(normalised)
  }
  return kept
}

export function normaliseState(value: unknown): TenderState {
  const raw = fieldsOf(value)
  const nowIso = new Date().toISOString()
  return {
    profile: normaliseProfile(raw.profile),
    events: keep(raw.events, (entry) => normaliseEvent(entry, nowIso)),
    reminders: keep(raw.reminders, normaliseReminder),
    stats: normaliseStats(raw.stats),
    generated_at: nonEmptyText(raw.generated_at) ?? nowIso,
  }
}
