// What the page keeps in web storage on its own behalf: the local preferences,
// the device identifier and the first-run flag. Web storage may be missing,
// full or throw on every access; each function falls back instead of throwing.

import { useSyncExternalStore } from 'react'
import { isRecord } from './normalise-state'

export type NotifyMode = 'all' | 'fit' | 'deadlines'

export interface Prefs {
  notifyMode: NotifyMode
  quietEnabled: boolean
}

const PREFS_KEY = 'fenik:prefs'
const DEVICE_ID_KEY = 'fenik:device_id'
const WELCOMED_KEY = 'fenik:welcomed'

const DEFAULTS: Readonly<Prefs> = Object.freeze({ notifyMode: 'fit', quietEnabled: true })

let current: Prefs | null = null
const subscribers = new Set<() => void>()

const NOTIFY_MODES: readonly unknown[] = ['all', 'fit', 'deadlines']

// Stored keys win and keys the defaults lack are kept; a preference of the
// wrong type (a mode the page does not know, a switch that is no boolean)
// reads as absent, that is as its default.
function readPrefs(): Prefs {
  try {
    const text = window.localStorage.getItem(PREFS_KEY)
    if (!text) return { ...DEFAULTS }
    const stored: unknown = JSON.parse(text)
    // Only an object has keys to overlay.
    if (!isRecord(stored)) return { ...DEFAULTS }
    const { notifyMode, quietEnabled } = stored
    return {
      ...stored,
      notifyMode: NOTIFY_MODES.includes(notifyMode) ? (notifyMode as NotifyMode) : DEFAULTS.notifyMode,
      quietEnabled: typeof quietEnabled === 'boolean' ? quietEnabled : DEFAULTS.quietEnabled,
    }
  } catch {
    // The bad text stays until the next write replaces it.
    return { ...DEFAULTS }
  }
}

// The same object on every call until the next `setPrefs`, as the external
// store snapshot of `usePrefs` requires.
export function getPrefs(): Prefs {
  current ??= readPrefs()
  return current
}

export function setPrefs(patch: Partial<Prefs>): void {
  current = { ...getPrefs(), ...patch }
  try {
    window.localStorage.setItem(PREFS_KEY, JSON.stringify(current))
  } catch {
    // Unsaved: the change lives as long as this page.
  }
  for (const subscriber of [...subscribers]) {
    try {
      subscriber()
    } catch (err) {
      // The other subscribers still hear of the change; the error hooks
      // still see the failure.
      setTimeout(() => {
        throw err
      })
    }
  }
}

export function subscribePrefs(listener: () => void): () => void {
  subscribers.add(listener)
  return () => {
    subscribers.delete(listener)
  }
}

export function usePrefs(): [Prefs, (patch: Partial<Prefs>) => void] {
  const prefs = useSyncExternalStore(subscribePrefs, getPrefs)
  return [prefs, setPrefs]
}

// What `crypto.randomUUID` makes; anything else stored in its place is
// replaced by a new identifier.
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i

export function deviceId(): string {
  try {
    const stored = window.localStorage.getItem(DEVICE_ID_KEY)
    if (stored !== null && UUID.test(stored)) return stored
    const made = crypto.randomUUID()
    window.localStorage.setItem(DEVICE_ID_KEY, made)
    return made
  } catch {
    return crypto.randomUUID()
  }
}

// True exactly once for a given web storage; false whenever storage fails.
export function firstRun(): boolean {
  try {
    if (window.localStorage.getItem(WELCOMED_KEY) === '1') return false
    window.localStorage.setItem(WELCOMED_KEY, '1')
    return true
  } catch {
    return false
  }
}
