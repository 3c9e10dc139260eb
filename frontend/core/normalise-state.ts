// Turns whatever the server sent as the state document into a `TenderState`
// with every field present. Never fails: values of the wrong type fall back to
// their defaults and unusable list entries are dropped, so the rest of the page
// reads fields without checking them.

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

// Number conversion where NaN and 0 both mean "not sent".
function numberOr(value: unknown, fallback: number): number {
  const n = Number(value)
  return Number.isNaN(n) || n === 0 ? fallback : n
}

function numberOrZero(value: unknown): number {
  const n = Number(value)
  return Number.isNaN(n) ? 0 : n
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

function presentText(value: unknown, fallback: string): string {
  return value === undefined || value === null || value === '' ? fallback : String(value)
}

function normaliseQuietHours(value: unknown): QuietHours {
  const raw = fieldsOf(value)
  return { start: presentText(raw.start, DEFAULT_QUIET_START), end: presentText(raw.end, DEFAULT_QUIET_END) }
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
  const xp = numberOrZero(raw.xp)
  const level = numberOr(raw.level, levelForXp(xp))
  return {
    ...raw,
    user_id: raw.user_id === undefined || raw.user_id === null ? '' : String(raw.user_id),
    name: textOrNull(raw.name),
    company: textOrNull(raw.company),
    locale: nonEmptyText(raw.locale) ?? 'en',
    markets: listOr<string>(raw.markets),
    codes: listOr<string>(raw.codes),
    xp,
    level,
    next_level_xp: numberOr(raw.next_level_xp, levelStartXp(level + 1)),
    settings: normaliseSettings(raw.settings),
    device: raw.device ?? null,
    last_seen_at: textOrNull(raw.last_seen_at),
    last_run_at: textOrNull(raw.last_run_at),
  }
}

function tenderOrNull(value: unknown): Tender | null {
  return isRecord(value) ? (value as Tender) : null
}

function idOf(raw: Fields): string | null {
  const id = raw.id
  if (id === undefined || id === null) return null
  const text = String(id)
  return text === '' ? null : text
}

function titleOf(raw: Fields, tender: Tender | null): string {
  if (raw.title !== undefined && raw.title !== null) return String(raw.title)
  return typeof tender?.title === 'string' ? tender.title : ''
}

function normaliseEvent(value: unknown, nowIso: string): TenderEvent | null {
  if (!isRecord(value)) return null
  const id = idOf(value)
  if (id === null) return null
  const tender = tenderOrNull(value.tender)
  const fit = value.fit === undefined || value.fit === null ? NaN : Number(value.fit)
  return {
    ...value,
    id,
    kind: nonEmptyText(value.kind) ?? 'find',
    title: titleOf(value, tender),
    fit: Number.isNaN(fit) ? null : fit,
    why: textOrNull(value.why),
    created_at: nonEmptyText(value.created_at) ?? nowIso,
    expires_at: textOrNull(value.expires_at),
    seen_at: textOrNull(value.seen_at),
    decision: (textOrNull(value.decision) as TenderEvent['decision']) ?? null,
    decided_at: textOrNull(value.decided_at),
    snoozed_until: textOrNull(value.snoozed_until),
    snooze_count: numberOrZero(value.snooze_count),
    tender,
    payload: fieldsOf(value.payload),
  }
}

function normaliseReminder(value: unknown): Reminder | null {
  if (!isRecord(value)) return null
  const id = idOf(value)
  const dueAt = value.due_at === undefined || value.due_at === null ? '' : String(value.due_at)
  if (id === null || dueAt === '') return null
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
    pending: numberOrZero(raw.pending),
    taken: numberOrZero(raw.taken),
    passed: numberOrZero(raw.passed),
    snoozed: numberOrZero(raw.snoozed),
  }
}

function keep<T>(entries: unknown, normalise: (value: unknown) => T | null): T[] {
  const kept: T[] = []
  for (const entry of listOr<unknown>(entries)) {
    const normalised = normalise(entry)
    if (normalised !== null) kept.push(normalised)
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
