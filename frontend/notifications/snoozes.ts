// The finds snoozed on this machine, kept for the Reminders tab until they are
// back in the feed or their time has passed. The snooze itself is the server's;
// this list is only for display.

import { useSyncExternalStore } from 'react'

export interface SnoozeEntry {
  // The find group's id.
  id: string
  title: string
  url: string
  country: string | null
  // When the find comes back, as ISO text.
  until: string
}

const SNOOZED_KEY = 'fenik:snoozed'

let current: SnoozeEntry[] | null = null
const subscribers = new Set<() => void>()

function isEntry(value: unknown): value is SnoozeEntry {
  if (typeof value !== 'object' || value === null) return false
  const { id, until } = value as Partial<Record<keyof SnoozeEntry, unknown>>
  return typeof id === 'string' && id !== '' && typeof until === 'string' && until !== ''
}

function readSnoozes(): SnoozeEntry[] {
  try {
    const stored: unknown = JSON.parse(window.localStorage.getItem(SNOOZED_KEY) ?? '[]')
    return Array.isArray(stored) ? stored.filter(isEntry) : []
  } catch {
    return []
  }
}

// A time that cannot be read never comes, so its entry counts as gone.
function isLive(entry: SnoozeEntry, nowMs: number): boolean {
  return Date.parse(entry.until) > nowMs
}

// The same list object on every call until the next write, as the external
// store snapshot of `useSnoozes` requires.
export function getSnoozes(): SnoozeEntry[] {
  current ??= readSnoozes().filter((entry) => isLive(entry, Date.now()))
  return current
}

function writeSnoozes(list: SnoozeEntry[]): void {
  current = list
  try {
    window.localStorage.setItem(SNOOZED_KEY, JSON.stringify(list))
  } catch {
    // Unsaved: the list lives as long as this page.
  }
  for (const subscriber of [...subscribers]) subscriber()
}

// A new snooze of the same find replaces the old one, at the end.
export function addSnooze(entry: SnoozeEntry): void {
  const now = Date.now()
  writeSnoozes([...getSnoozes().filter((kept) => isLive(kept, now) && kept.id !== entry.id), entry])
}

// `ids`: the find groups now in the view; their snoozes are over.
export function removeReturnedSnoozes(ids: readonly string[]): void {
  const now = Date.now()
  const back = new Set(ids)
  const list = getSnoozes()
  const kept = list.filter((entry) => isLive(entry, now) && !back.has(entry.id))
  if (kept.length < list.length) writeSnoozes(kept)
}

export function subscribeSnoozes(listener: () => void): () => void {
  subscribers.add(listener)
  return () => {
    subscribers.delete(listener)
  }
}

export function useSnoozes(): SnoozeEntry[] {
  return useSyncExternalStore(subscribeSnoozes, getSnoozes)
}
