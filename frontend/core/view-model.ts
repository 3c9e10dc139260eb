// What the popover, the notifications and the pet show of a state at a given
// moment: one card per tender (its lots together), the open reminders as
// countdowns, and the unseen awards and competitor sightings.

import { countryName, flagEmoji } from './countries'
import { amountField, countField, idField, numberField, textField } from './field-readers'
import { formatMoney } from './money'
import type { Reminder, Tender, TenderEvent, TenderState } from './state-types'
import { sortedBy } from './sorted-by'
import { msOf, type Moment } from './time'
import { countdown, timeAgo } from './time-format'
import { isUrgent } from './urgency'

export interface FindGroup {
  id: string
  ids: string[]
  meta: string
  ago: string
  title: string
  country: string | null
  countryName: string
  flag: string
  value: string
  fit: number
  why: string[]
  fresh: boolean
  url: string
  deadline: string | null
}

export interface ReminderItem {
  id: string
  big: string
  small: string
  title: string
  ref: string
  urgent: boolean
  dueMs: number
  url: string | null
}

export interface UrgentSummary {
  title: string
  ref: string
  big: string
}

export interface AwardItem {
  id: string
  won: boolean
  title: string
  value: string
  bidders: number | null
  winner: string | null
  url: string | null
}

export interface CompetitorItem {
  id: string
  name: string
  where: string
  times: number
  underPct: number | null
  url: string | null
}

export interface TenderView {
  finds: FindGroup[]
  reminders: ReminderItem[]
  urgent: UrgentSummary | null
  unseenFinds: string[]
  awards: AwardItem[]
  competitors: CompetitorItem[]
  marketNames: string[]
  codes: string[]
}

const REMINDER_TITLE = 'Submission deadline'
const WHY_SEPARATOR = ' · '
// The lots of a tender carry its id followed by "_" and the lot's number.
const LOT_SUFFIX = /_\d+$/

// The tender and the payload are carried as the server sent them: their
// fields are read here, a field of the wrong type as absent.
const text = textField
const amountOf = amountField

function isTender(value: unknown): value is Tender {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function tenderOf(event: TenderEvent): Tender | null {
  if (event.tender) return event.tender
  return isTender(event.payload.tender) ? event.payload.tender : null
}

function timeOf(iso: string): number {
  const ms = Date.parse(iso)
  return Number.isNaN(ms) ? 0 : ms
}

// Lots of one tender share a key; finds without a tender id are told apart by
// what they show. The prefixes keep the two kinds of key from meeting.
function groupKey(event: TenderEvent): string {
  const tender = tenderOf(event)
  const id = idField(tender?.id)
  if (id !== null) return `id:${id.replace(LOT_SUFFIX, '')}`
  const title = text(tender?.title) ?? event.title
  return `shown:${title}|${text(tender?.buyer) ?? ''}|${text(tender?.country) ?? ''}`
}

function bestOf(events: readonly TenderEvent[]): TenderEvent {
  let best = events[0] as TenderEvent
  for (const event of events) {
    if ((event.fit ?? 0) > (best.fit ?? 0)) best = event
  }
  return best
}

function groupValue(events: readonly TenderEvent[], best: TenderEvent): number | null {
  if (events.length >= 2) {
    const values = events.map((event) => amountOf(tenderOf(event)?.value))
    if (values.every((value) => value !== null)) return values.reduce<number>((sum, value) => sum + (value ?? 0), 0)
  }
  return amountOf(tenderOf(best)?.value)
}

function reasonsOf(best: TenderEvent, lots: number): string[] {
  const reasons = (best.why ?? '')
    .split(WHY_SEPARATOR)
    .map((reason) => reason.trim())
    .filter((reason) => reason !== '')
  return lots >= 2 ? [`${lots} lots`, ...reasons] : reasons
}

function findGroup(events: TenderEvent[], now: Moment): FindGroup {
  const newest = events[0] as TenderEvent
  const best = bestOf(events)
  const tender = tenderOf(best)
  const country = text(tender?.country)
  return {
    id: best.id,
    ids: events.map((event) => event.id),
    meta: text(tender?.buyer) ?? '',
    ago: timeAgo(newest.created_at, now),
    title: text(tender?.title) ?? best.title,
    country,
    countryName: countryName(country),
    flag: flagEmoji(country),
    value: formatMoney(groupValue(events, best), text(tender?.currency)),
    fit: best.fit ?? 0,
    why: reasonsOf(best, events.length),
    fresh: events.some((event) => event.seen_at === null),
    url: text(tender?.url) ?? '',
    deadline: text(tender?.deadline),
  }
}

function groupFinds(events: readonly TenderEvent[], now: Moment): FindGroup[] {
  const finds = sortedBy(
    events.filter((event) => event.kind === 'find'),
    (event) => -timeOf(event.created_at),
  )
  // A Map keeps its keys in the order they were first set: the order of each
  // group's newest event.
  const groups = new Map<string, TenderEvent[]>()
  for (const event of finds) {
    const key = groupKey(event)
    const group = groups.get(key)
    if (group) group.push(event)
    else groups.set(key, [event])
  }
  return [...groups.values()].map((group) => findGroup(group, now))
}

function reminderItem(reminder: Reminder, now: Moment): ReminderItem {
  const { big, small } = countdown(reminder.due_at, now)
  return {
    id: reminder.id,
    big,
    small,
    title: REMINDER_TITLE,
    ref: text(reminder.tender?.title) ?? reminder.title,
    urgent: isUrgent(reminder, now),
    dueMs: msOf(reminder.due_at),
    url: text(reminder.tender?.url),
  }
}

function openReminders(reminders: readonly Reminder[], now: Moment): ReminderItem[] {
  const open = reminders.filter((reminder) => reminder.acked_at === null)
  return sortedBy(open, (reminder) => timeOf(reminder.due_at)).map((reminder) => reminderItem(reminder, now))
}

function awardItem(event: TenderEvent): AwardItem {
  const payload = event.payload
  const tender = tenderOf(event)
  return {
    id: event.id,
    won: Boolean(payload.won),
    title: text(payload.title) ?? text(tender?.title) ?? event.title,
    value: formatMoney(amountOf(payload.value) ?? amountOf(tender?.value), text(payload.currency) ?? text(tender?.currency)),
    bidders: countField(payload.bidders) ?? countField(tender?.bidders),
    winner: text(payload.winner) ?? text(tender?.winner),
    url: text(tender?.url),
  }
}

function competitorItem(event: TenderEvent): CompetitorItem {
  const payload = event.payload
  return {
    id: event.id,
    name: text(payload.company) ?? event.title,
    where: countryName(text(payload.region)) || 'your markets',
    times: countField(payload.times) ?? 1,
    underPct: numberField(payload.under_estimate_pct),
    url: text(payload.profile_url),
  }
}

function unseenOfKind(events: readonly TenderEvent[], kind: string): TenderEvent[] {
  return events.filter((event) => event.kind === kind && event.seen_at === null)
}

export function deriveView(state: TenderState, now: Moment = Date.now()): TenderView {
  const finds = groupFinds(state.events, now)
  const reminders = openReminders(state.reminders, now)
  const firstUrgent = reminders.find((item) => item.urgent)
  return {
    finds,
    reminders,
    urgent: firstUrgent ? { title: firstUrgent.title, ref: firstUrgent.ref, big: firstUrgent.big } : null,
    unseenFinds: finds.filter((group) => group.fresh).map((group) => group.id),
    awards: unseenOfKind(state.events, 'award').map(awardItem),
    competitors: unseenOfKind(state.events, 'competitor').map(competitorItem),
    marketNames: state.profile.markets.map((code) => countryName(String(code)) || String(code)),
    codes: [...state.profile.codes],
  }
}
