// Decides which items of a new state become desktop notifications, records
// every one it meets as handled, and shows the chosen ones.

import type { Prefs } from '../core/prefs'
import { inQuietHours } from '../core/quiet-hours'
import type { TenderState } from '../core/state-types'
import { urgentWindowMs } from '../core/urgency'
import { deriveView } from '../core/view-model'
import {
  awardAnnouncement,
  competitorAnnouncement,
  deadlineAnnouncement,
  findAnnouncement,
  levelAnnouncement,
} from './announcements'
import type { NotificationItem, NotifyOptions } from './notification-item'
import { loadNotified, saveNotified } from './notified'
import { showNotification } from './show-notification'

// In the mode "fit", a find is announced from this fit on.
export const FIT_THRESHOLD = 70

export async function notifyNew(state: TenderState, prefs: Prefs, options: NotifyOptions): Promise<NotificationItem[]> {
  // Everything up to the save runs without waiting, so a run that starts
  // while this one shows its notifications already sees this run's ids.
  const handled = loadNotified(options.account)
  const now = Date.now()
  const view = deriveView(state, now)
  const mode = prefs.notifyMode
  const quiet = Boolean(prefs.quietEnabled) && inQuietHours(state.profile.settings.quiet_hours, now)
  const broad = !quiet && mode !== 'deadlines'
  const queue: NotificationItem[] = []
  const met = new Set<string>()

  const consider = (item: NotificationItem, allowed: boolean): void => {
    met.add(item.id)
    if (handled.has(item.id)) return
    handled.add(item.id)
    if (allowed && !options.first && !options.paused) queue.push(item)
  }

  for (const group of view.finds) {
    if (!group.fresh) {
      // Met already seen: never worth announcing later either.
      handled.add(`find:${group.id}`)
      met.add(`find:${group.id}`)
      continue
    }
    const fits = mode === 'all' || (mode === 'fit' && group.fit >= FIT_THRESHOLD)
    consider(findAnnouncement(group), !quiet && fits)
  }
  // Deadlines pass both the mode and the quiet hours.
  for (const reminder of view.reminders) {
    if (!reminder.urgent) continue
    consider(deadlineAnnouncement(reminder, now), reminder.dueMs - now < urgentWindowMs)
  }
  for (const award of view.awards) consider(awardAnnouncement(award), broad)
  for (const competitor of view.competitors) consider(competitorAnnouncement(competitor), broad)
  consider(levelAnnouncement(state.profile.level), broad)

  saveNotified(options.account, handled, met)

  for (const item of queue) {
    // Asked before each one: the one before may have waited long for the
    // desktop.
    if (options.ended?.aborted) break
    try {
      await showNotification(item)
    } catch (err) {
      console.warn('notify', err)
    }
  }
  return queue
}
