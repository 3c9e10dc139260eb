// Every pass's reason, kept on this machine only. Nothing reads it yet.

import type { PassReason } from '../core/choices'

export interface PassRecord {
  // The find group's id.
  id: string
  reason: PassReason
  // When the find was passed, as ISO text.
  at: string
}

const PASS_REASONS_KEY = 'fenik:pass-reasons'
const KEEP = 500

// A log that cannot be read or written loses this record, silently; the
// unreadable text stays rather than being replaced by a log of one.
export function recordPassReason(id: string, reason: PassReason): void {
  try {
    const stored: unknown = JSON.parse(window.localStorage.getItem(PASS_REASONS_KEY) ?? '[]')
    if (!Array.isArray(stored)) return
    const record: PassRecord = { id, reason, at: new Date().toISOString() }
    window.localStorage.setItem(PASS_REASONS_KEY, JSON.stringify([...stored, record].slice(-KEEP)))
  } catch {
    // Dropped: the log is a nicety, never worth an error.
  }
}
