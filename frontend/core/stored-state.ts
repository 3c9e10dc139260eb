// The last state the page saw, kept in web storage so that a new start shows
// it at once while the first fetch is on its way.

import { isRecord, normaliseState } from './normalise-state'
import type { TenderState } from './state-types'

const STORED_STATE_KEY = 'fenik:state'

export interface StoredState {
  data: TenderState
  // When it was stored, in milliseconds since the Unix epoch.
  at: number
}

export function readStoredState(): StoredState | null {
  try {
    const text = window.localStorage.getItem(STORED_STATE_KEY)
    if (text === null) return null
    const stored: unknown = JSON.parse(text)
    if (!isRecord(stored)) return null
    const at = Number(stored.at)
    return { data: normaliseState(stored.data), at: Number.isNaN(at) ? 0 : at }
  } catch {
    return null
  }
}

export function writeStoredState(data: TenderState, at: number = Date.now()): void {
  try {
    window.localStorage.setItem(STORED_STATE_KEY, JSON.stringify({ data, at }))
  } catch {
    // Without storage the next start simply waits for its first fetch.
  }
}

export function clearStoredState(): void {
  try {
    window.localStorage.removeItem(STORED_STATE_KEY)
  } catch {
    // Nothing stored can outlive a storage that cannot be reached.
  }
}
