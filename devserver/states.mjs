// Each account's tender state, kept in memory and made from the fixture the
// first time the account is seen. The document the API sends is computed from
// it at each request: decided events are left out until a snooze runs out.

import { createHash } from 'node:crypto'
import { fixtureState, searchRunFinds } from './fixture.mjs'
import { HttpError } from './http.mjs'
import { manyFindsState } from './many-finds.mjs'

const DECISION_XP = Object.freeze({ take: 10, pass: 3, snooze: 1 })
const COUNTERS = Object.freeze({ take: 'taken', pass: 'passed', snooze: 'snoozed' })
const HOUR = 3_600_000

function levelForXp(xp) {
  return Math.floor(Math.sqrt(Math.max(0, xp) / 20)) + 1
}

function levelStartXp(level) {
  return 20 * (level - 1) ** 2
}

function notFound(what) {
  return new HttpError(404, { error: `${what} not found` })
}

export class StateStore {
  #now
  #states = new Map()

  constructor({ now = Date.now } = {}) {
    this.#now = now
  }

  #stateOf(account) {
    let state = this.#states.get(account.id)
    if (!state) {
      state = { ...fixtureState(this.#now(), account, account.id), runs: 0 }
      this.#states.set(account.id, state)
    }
    return state
  }

  #iso() {
    return new Date(this.#now()).toISOString()
  }

  #isOpen(event) {
    if (event.decision === null || event.decision === undefined) return true
    return event.decision === 'snooze' && Date.parse(event.snoozed_until) <= this.#now()
  }

  #profileOf(state) {
    const level = levelForXp(state.profile.xp)
    return { ...state.profile, level, next_level_xp: levelStartXp(level + 1), state_version: 2 }
  }

  // The document and its entity tag. The tag covers everything but the time
  // of generation, so an unchanged state always answers 304.
  document(account) {
    const state = this.#stateOf(account)
    const events = state.events.filter((event) => this.#isOpen(event))
    const content = {
      profile: this.#profileOf(state),
      events,
      reminders: state.reminders,
      stats: { ...state.stats, pending: events.filter((event) => event.kind === 'find').length },
    }
    const hash = createHash('sha256').update(JSON.stringify(content)).digest('base64url').slice(0, 20)
    return { document: { ...content, generated_at: this.#iso() }, etag: `W/"${hash}"` }
  }

  // Every account starts again from the fixture at its next request.
  clear() {
    this.#states.clear()
  }

  replace(account, document) {
    const profile = { settings: {}, device: null, ...document.profile }
    this.#states.set(account.id, {
      profile: { ...profile, xp: Number(profile.xp) || 0 },
      events: Array.isArray(document.events) ? document.events : [],
      reminders: Array.isArray(document.reminders) ? document.reminders : [],
      stats: { taken: 0, passed: 0, snoozed: 0, ...document.stats },
      runs: 0,
    })
  }

  // A state of `count` generated finds: larger than a PUT body may be.
  replaceWithManyFinds(account, count) {
    this.replace(account, manyFindsState(this.#now(), count, account, account.id))
  }

  decide(account, id, { decision, snooze_hours: hours }) {
    const state = this.#stateOf(account)
    const event = state.events.find((e) => e.id === id)
    if (!event) throw notFound('Event')
    if (event.kind !== 'find') throw new HttpError(400, { error: 'Only finds take a decision' })
    if (!this.#isOpen(event)) throw new HttpError(409, { error: 'Event already decided' })

    const points = decision === 'snooze' && event.snooze_count > 0 ? 0 : DECISION_XP[decision]
    event.decision = decision
    event.decided_at = this.#iso()
    event.snoozed_until = decision === 'snooze' ? new Date(this.#now() + hours * HOUR).toISOString() : null
    if (decision === 'snooze') event.snooze_count = (event.snooze_count ?? 0) + 1
    state.stats[COUNTERS[decision]] = (state.stats[COUNTERS[decision]] ?? 0) + 1
    state.profile.xp += points
    return {
      ok: true,
      xp_awarded: points,
      event: { id, decision, decided_at: event.decided_at, snoozed_until: event.snoozed_until },
      profile: this.#profileOf(state),
    }
  }

  markSeen(account, ids) {
    const state = this.#stateOf(account)
    const wanted = new Set(ids)
    let marked = 0
    for (const event of state.events) {
      if (wanted.has(event.id) && !event.seen_at) {
        event.seen_at = this.#iso()
        marked += 1
      }
    }
    state.profile.last_seen_at = this.#iso()
    return { ok: true, marked }
  }

  ack(account, id) {
    const reminder = this.#stateOf(account).reminders.find((r) => r.id === id)
    if (!reminder) throw notFound('Reminder')
    reminder.acked_at ??= this.#iso()
    return { ok: true, reminder: { id, acked_at: reminder.acked_at } }
  }

  run(account) {
    const state = this.#stateOf(account)
    const found = searchRunFinds(this.#now(), state.runs)
    state.runs += 1
    state.events.unshift(...found)
    state.profile.last_run_at = this.#iso()
    return { ok: true, find: found.length }
  }

  registerDevice(account, info) {
    const state = this.#stateOf(account)
    const { registered_at: _, ...known } = state.profile.device ?? {}
    // Registering the same device again changes nothing, so the state keeps
    // its entity tag.
    if (JSON.stringify(known) !== JSON.stringify(info)) {
      state.profile.device = { ...info, registered_at: this.#iso() }
    }
    return { ok: true, profile: this.#profileOf(state) }
  }

  patchSettings(account, settings) {
    const state = this.#stateOf(account)
    state.profile.settings = { ...state.profile.settings, ...settings }
    return { profile: this.#profileOf(state) }
  }
}
