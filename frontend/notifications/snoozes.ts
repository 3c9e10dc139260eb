// The finds snoozed on this machine, kept for the Reminders tab until they are
// back in the feed or their time has passed. The snooze itself is the server's;
// this list is only for display. Each entry belongs to the account that
// snoozed it: an account reads, counts and removes only its own entries.
// Each account keeps its newest 500: the find just snoozed is always among
// them, as the pet promises, and a snooze pushed out still ends on the
// server, its find back in the feed at its time.

import { useCallback, useSyncExternalStore } from 'react'
import { textField } from '../core/field-readers'
import { isRecord } from '../core/normalise-state'
import { isUnowned, ownedBy, ownerOf, type Owned } from './account-records'

export interface SnoozeEntry {
  // The find group's id.
  id: string
  title: string
  url: string
  country: string | null
  // When the find comes back, as ISO text.
  until: string
}

type StoredSnooze = SnoozeEntry & Owned

const SNOOZED_KEY = 'fenik:snoozed'
// Per account, as read and as written: a record of thousands (a store filled
// by another build, or by hand) must not cost the page its start.
const KEEP = 500

// Every account's entries as stored, read once per page.
let stored: StoredSnooze[] | null = null
// Each account's current list, until the next write.
const lists = new Map<string, SnoozeEntry[]>()
const subscribers = new Set<() => void>()

// A stored entry as the Reminders tab can show it, read the way the state
// document is read: a field of the wrong type reads as absent, and an entry
// without an id or a time is dropped.
function entryOf(value: unknown): StoredSnooze | null {
  if (!isRecord(value)) return null
  const id = textField(value.id)
  const until = textField(value.until)
  if (id === null || until === null) return null
  return {
    id,
    title: typeof value.title === 'string' ? value.title : '',
    url: typeof value.url === 'string' ? value.url : '',
    country: textField(value.country),
    until,
    ...ownerOf(value),
  }
}

// Each account's newest `keep` entries (and those of the unowned, which the
// next account takes), in their order; a new snooze is appended, so the
// newest are the last. Entries whose time has passed never take the place of
// one still waiting: they fill only the room the waiting ones leave (they
// stay until their own account next writes).
function newestOfEachAccount(entries: readonly StoredSnooze[], keep: number, nowMs: number): StoredSnooze[] {
  const room = new Map<string, number>()
  const take = (entry: StoredSnooze): boolean => {
    const owner = entry.account ?? ''
    const left = room.get(owner) ?? keep
    if (left <= 0) return false
    room.set(owner, left - 1)
    return true
  }
  const kept = new Array<boolean>(entries.length).fill(false)
  for (let i = entries.length - 1; i >= 0; i--) if (isLive(entries[i] as StoredSnooze, nowMs)) kept[i] = take(entries[i] as StoredSnooze)
  for (let i = entries.length - 1; i >= 0; i--) if (!isLive(entries[i] as StoredSnooze, nowMs)) kept[i] = take(entries[i] as StoredSnooze)
  return entries.filter((_, i) => kept[i])
}

function readSnoozes(): StoredSnooze[] {
  try {
    const found: unknown = JSON.parse(window.localStorage.getItem(SNOOZED_KEY) ?? '[]')
    if (!Array.isArray(found)) return []
    const readable = found.map(entryOf).filter((entry): entry is StoredSnooze => entry !== null)
    return newestOfEachAccount(readable, KEEP, Date.now())
  } catch {
    return []
  }
}

// One entry per find: of entries stored for the same find the last, the
// newest snooze, stands (a new snooze is always appended).
function lastOfEachId(entries: readonly SnoozeEntry[]): SnoozeEntry[] {
  const last = new Map<string, SnoozeEntry>()
  for (const entry of entries) last.set(entry.id, entry)
  return entries.filter((entry) => last.get(entry.id) === entry)
}

function allSnoozes(): StoredSnooze[] {
  stored ??= readSnoozes()
  return stored
}

// A time that cannot be read never comes, so its entry counts as gone.
function isLive(entry: SnoozeEntry, nowMs: number): boolean {
  return Date.parse(entry.until) > nowMs
}

// The account's list: the same object on every call until the next write, as
// the external store snapshot of `useSnoozes` requires.
export function getSnoozes(account: string): SnoozeEntry[] {
  let list = lists.get(account)
  if (!list) {
    const now = Date.now()
    list = lastOfEachId(allSnoozes().filter((entry) => ownedBy(entry, account) && isLive(entry, now)))
    lists.set(account, list)
  }
  return list
}

function writeAll(entries: StoredSnooze[]): void {
  stored = newestOfEachAccount(entries, KEEP, Date.now())
  lists.clear()
  try {
    window.localStorage.setItem(SNOOZED_KEY, JSON.stringify(stored))
  } catch {
    // Unsaved: the list lives as long as this page.
  }
  for (const subscriber of [...subscribers]) subscriber()
}

// The account's list becomes `list`; every other account's entries stay.
function writeSnoozes(account: string, list: readonly SnoozeEntry[]): void {
  const others = allSnoozes().filter((entry) => !ownedBy(entry, account))
  writeAll([...others, ...list.map((entry) => ({ ...entry, account }))])
}

// A new snooze of the same find replaces the old one, at the end.
export function addSnooze(account: string, entry: SnoozeEntry): void {
  const now = Date.now()
  writeSnoozes(account, [...getSnoozes(account).filter((kept) => isLive(kept, now) && kept.id !== entry.id), entry])
}

// `ids`: the find groups now in the account's view; their snoozes are over.
export function removeReturnedSnoozes(account: string, ids: readonly string[]): void {
  const now = Date.now()
  const back = new Set(ids)
  const list = getSnoozes(account)
  const kept = list.filter((entry) => isLive(entry, now) && !back.has(entry.id))
  if (kept.length < list.length) writeSnoozes(account, kept)
}

// Entries stored before entries had an account become this account's.
export function claimUnownedSnoozes(account: string): void {
  const entries = allSnoozes()
  if (!entries.some(isUnowned)) return
  writeAll(entries.map((entry) => (isUnowned(entry) ? { ...entry, account } : entry)))
}

export function subscribeSnoozes(listener: () => void): () => void {
  subscribers.add(listener)
  return () => {
    subscribers.delete(listener)
  }
}

export function useSnoozes(account: string): SnoozeEntry[] {
  const snapshot = useCallback(() => getSnoozes(account), [account])
  return useSyncExternalStore(subscribeSnoozes, snapshot)
}
