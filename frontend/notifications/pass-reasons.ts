// Every pass's reason, kept on this machine only, for the account that passed.
// Nothing reads it yet.

import type { PassReason } from '../core/choices'
import { textField } from '../core/field-readers'
import { isRecord } from '../core/normalise-state'
import { isUnowned, ownedBy, ownerOf, type Owned } from './account-records'

export interface PassRecord extends Owned {
  // The find group's id.
  id: string
  reason: PassReason
  // When the find was passed, as ISO text.
  at: string
}

const PASS_REASONS_KEY = 'fenik:pass-reasons'
// Kept per account: one account's passes never push out another's.
const KEEP = 500

// A stored record read the way the state document is read: a field of the
// wrong type reads as absent, and a record without an id, a reason or a time
// is dropped (from the log too, at its next write).
function recordOf(value: unknown): PassRecord | null {
  if (!isRecord(value)) return null
  const id = textField(value.id)
  const reason = textField(value.reason)
  const at = textField(value.at)
  if (id === null || reason === null || at === null) return null
  return { id, reason: reason as PassReason, at, ...ownerOf(value) }
}

// The stored log, or null when it cannot be read: the unreadable text stays
// rather than being replaced by a log of one.
function readLog(): PassRecord[] | null {
  const stored: unknown = JSON.parse(window.localStorage.getItem(PASS_REASONS_KEY) ?? '[]')
  if (!Array.isArray(stored)) return null
  return stored.map(recordOf).filter((record): record is PassRecord => record !== null)
}

// A log that cannot be read or written loses this record, silently.
export function recordPassReason(account: string, id: string, reason: PassReason): void {
  try {
    const log = readLog()
    if (!log) return
    const record: PassRecord = { id, reason, at: new Date().toISOString(), account }
    const appended = [...log, record]
    let excess = appended.filter((entry) => ownedBy(entry, account)).length - KEEP
    // The account's oldest go first; everyone else's stay where they are.
    const kept = appended.filter((entry) => !(ownedBy(entry, account) && excess-- > 0))
    window.localStorage.setItem(PASS_REASONS_KEY, JSON.stringify(kept))
  } catch {
    // Dropped: the log is a nicety, never worth an error.
  }
}

// Records stored before records had an account become this account's.
export function claimUnownedPassReasons(account: string): void {
  try {
    const log = readLog()
    if (!log?.some(isUnowned)) return
    const claimed = log.map((entry) => (isUnowned(entry) ? { ...entry, account } : entry))
    window.localStorage.setItem(PASS_REASONS_KEY, JSON.stringify(claimed))
  } catch {
    // Left unclaimed: the next account to sign in takes them.
  }
}
