// State documents for the notification rules, and a browser `Notification`
// that records what it was asked to show.

import { vi } from 'vitest'
import { normaliseState } from '../../../frontend/core/normalise-state'
import type { TenderState } from '../../../frontend/core/state-types'

export const MINUTE = 60_000
export const HOUR = 3_600_000

export type NotifyModule = typeof import('../../../frontend/notifications')

// A fresh page each time: the module state starts empty.
export async function loadPage(): Promise<NotifyModule> {
  vi.resetModules()
  return import('../../../frontend/notifications')
}

const iso = (ms: number): string => new Date(ms).toISOString()

export interface FindShape {
  fit?: number | null
  title?: string
  country?: string
  value?: number
  seen?: boolean
}

export function find(id: string, shape: FindShape = {}): Record<string, unknown> {
  const { fit = 80, title = `Tender ${id}`, country, value, seen = false } = shape
  return {
    id,
    kind: 'find',
    fit,
    created_at: iso(Date.now() - MINUTE),
    seen_at: seen ? iso(Date.now() - MINUTE) : null,
    tender: { id: `T-${id}`, title, country, value, currency: 'EUR' },
  }
}

export function award(id: string, payload: Record<string, unknown>): Record<string, unknown> {
  return { id, kind: 'award', title: `Event ${id}`, payload }
}

export function competitor(id: string, payload: Record<string, unknown>): Record<string, unknown> {
  return { id, kind: 'competitor', title: `Sighting ${id}`, payload }
}

export function reminder(id: string, dueInMs: number, tenderTitle?: string): Record<string, unknown> {
  return {
    id,
    due_at: iso(Date.now() + dueInMs),
    title: `Reminder ${id}`,
    tender: tenderTitle === undefined ? null : { title: tenderTitle },
  }
}

export interface StateShape {
  events?: Record<string, unknown>[]
  reminders?: Record<string, unknown>[]
  level?: number
  quiet?: { start: string; end: string }
}

export function state({ events = [], reminders = [], level = 1, quiet }: StateShape = {}): TenderState {
  return normaliseState({
    profile: { level, xp: 0, markets: ['LV'], settings: quiet ? { quiet_hours: quiet } : {} },
    events,
    reminders,
  })
}

export interface Shown {
  title: string
  options: unknown
}

// Stands in for a browser's own object: permission is whatever the test set,
// and `requestPermission` answers `answer`.
export function installBrowserNotification(permission: NotificationPermission = 'granted') {
  const shown: Shown[] = []
  class FakeNotification {
    static permission: NotificationPermission = permission
    static answer: NotificationPermission = 'granted'
    static requestPermission = vi.fn(async () => {
      FakeNotification.permission = FakeNotification.answer
      return FakeNotification.permission
    })
    static failFor: string | null = null
    constructor(title: string, options?: unknown) {
      if (title === FakeNotification.failFor) throw new TypeError(`cannot show ${title}`)
      shown.push({ title, options })
    }
  }
  vi.stubGlobal('Notification', FakeNotification)
  return { Notification: FakeNotification, shown }
}
