// The changes the page makes to its cached state before the server answers.
// Each returns a new state and leaves the one it was given untouched, so a
// snapshot taken before stays a faithful copy to roll back to.

import { levelForXp, levelStartXp } from './level'
import type { Decision, Stats, TenderState } from './state-types'

export const decisionXp: Readonly<Record<Decision, number>> = Object.freeze({ take: 10, pass: 3, snooze: 1 })

const COUNTER: Readonly<Record<Decision, keyof Stats>> = { take: 'taken', pass: 'passed', snooze: 'snoozed' }

export function withDecision(state: TenderState, id: string, decision: Decision): TenderState {
  const event = state.events.find((e) => e.id === id)
  // A find snoozed before earns nothing for being snoozed again.
  const points = decision === 'snooze' && event !== undefined && event.snooze_count > 0 ? 0 : decisionXp[decision]
  const counter = COUNTER[decision]
  const xp = state.profile.xp + points
  const level = levelForXp(xp)
  return {
    ...state,
    stats: { ...state.stats, pending: Math.max(0, state.stats.pending - 1), [counter]: state.stats[counter] + 1 },
    events: state.events.filter((e) => e.id !== id),
    profile: { ...state.profile, xp, level, next_level_xp: levelStartXp(level + 1) },
  }
}

// The same state when nothing was unseen, so that marking changes nothing.
export function withSeen(state: TenderState, ids: readonly string[], nowIso: string): TenderState {
  const marking = new Set(ids)
  let changed = false
  const events = state.events.map((event) => {
    if (event.seen_at !== null || !marking.has(event.id)) return event
    changed = true
    return { ...event, seen_at: nowIso }
  })
  return changed ? { ...state, events } : state
}

export function withAcked(state: TenderState, id: string, nowIso: string): TenderState {
  return {
    ...state,
    reminders: state.reminders.map((reminder) => (reminder.id === id ? { ...reminder, acked_at: nowIso } : reminder)),
  }
}
