// The last state the page saw, kept in web storage so that a new start shows
// it at once while the first fetch is on its way. It is kept for the account
// it was fetched for: another account signing in on this machine never sees it.

import { numberField } from './field-readers'
import { isRecord, normaliseState } from './normalise-state'
import type { TenderState } from './state-types'

const STORED_STATE_KEY = 'fenik:state'

export interface StoredState {
  data: TenderState
  // When it was stored, in milliseconds since the Unix epoch.
  at: number
  // The id of the signed-in user it was fetched for.
  user: string
}

// When the copy was stored; a time that is no number, or none the page could
// have written (before the epoch, after now), reads as absent: as long ago,
// so that the copy is shown and fetched anew at once.
function storedAt(value: unknown): number {
  const at = numberField(value)
  return at !== null && at >= 0 && at <= Date.now() ? at : 0
}

// A copy of another user (or of nobody known) is removed, not just skipped,
// so that it cannot outlive the session it belonged to.
export function readStoredState(user: string): StoredState | null {
  try {
    const text = window.localStorage.getItem(STORED_STATE_KEY)
    if (text === null) return null
    const stored: unknown = JSON.parse(text)
    if (!isRecord(stored)) return null
    if (stored.user !== user || user === '') {
      clearStoredState()
      return null
    }
    return { data: normaliseState(stored.data), at: storedAt(stored.at), user }
  } catch {
    return null
  }
}

export function writeStoredState(data: TenderState, user: string, at: number = Date.now()): void {
  try {
    window.localStorage.setItem(STORED_STATE_KEY, JSON.stringify({ data, at, user }))
  } catch {
    // Without storage the next start simply waits for its first fetch. A
    // state larger than the storage allows must not leave an older copy
    // behind for the next start to show as the last state.
    clearStoredState()
  }
}

export function clearStoredState(): void {
  try {
    window.localStorage.removeItem(STORED_STATE_KEY)
  } catch {
    // Nothing stored can outlive a storage that cannot be reached.
  }
}
