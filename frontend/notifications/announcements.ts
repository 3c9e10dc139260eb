// The title and body of each kind of notification, from the view's items.

import type { AwardItem, CompetitorItem, FindGroup, ReminderItem } from '../core/view-model'
import { HOUR_MS } from '../core/time'
import type { NotificationItem } from './notification-item'

function known(value: unknown): boolean {
  return value !== undefined && value !== null && value !== ''
}

function plural(count: number, one: string, many: string): string {
  return count === 1 ? one : many
}

export function findAnnouncement(group: FindGroup): NotificationItem {
  return {
    kind: 'find',
    id: `find:${group.id}`,
    title: `New match, fit ${group.fit}`,
    body: `${group.title}. ${group.flag} ${group.value}`.trim(),
    focusId: group.id,
  }
}

// Rounded to the nearest hour, never below one, so an overdue deadline still
// reads as an hour away.
export function deadlineAnnouncement(reminder: ReminderItem, nowMs: number): NotificationItem {
  const hours = Math.max(1, Math.round((reminder.dueMs - nowMs) / HOUR_MS))
  return {
    kind: 'deadline',
    id: `rem:${reminder.id}`,
    title: `${reminder.title} in ${hours} ${plural(hours, 'hour', 'hours')}`,
    body: reminder.ref,
  }
}

function wonBody(award: AwardItem): string {
  const beaten = known(award.bidders) ? Number(award.bidders) - 1 : 0
  const beat = beaten > 0 ? ` You beat ${beaten} ${plural(beaten, 'other bidder', 'other bidders')}.` : ''
  return `${award.value}.${beat} The award was published today.`
}

export function awardAnnouncement(award: AwardItem): NotificationItem {
  if (award.won) {
    return { kind: 'award', id: `award:${award.id}`, title: `You won ${award.title}`, body: wonBody(award) }
  }
  return {
    kind: 'award',
    id: `award:${award.id}`,
    title: `Award published: ${award.title}`,
    body: known(award.winner) ? `${award.value}. Won by ${String(award.winner)}.` : `${award.value}. See who won in Zolva.`,
  }
}

export function competitorAnnouncement(competitor: CompetitorItem): NotificationItem {
  const times = Number(competitor.times)
  const won = `${competitor.name} won in ${competitor.where} ${String(competitor.times)} ${plural(times, 'time', 'times')} in the last 90 days.`
  const under = known(competitor.underPct) ? ` They usually come in ${String(competitor.underPct)}% under the estimate.` : ''
  return {
    kind: 'competitor',
    id: `comp:${competitor.id}`,
    title: 'A competitor is active in your niche',
    body: won + under,
  }
}

export function levelAnnouncement(level: number): NotificationItem {
  return {
    kind: 'level',
    id: `level:${level}`,
    title: `Fenik reached level ${level}`,
    body: 'Your picks just got sharper. Tenders you keep passing on will stay out of your way.',
  }
}
