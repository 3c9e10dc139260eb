// The ids of every item already met by `notifyNew`, shown or not, so that
// nothing is announced twice. Each account has its own: ids such as
// "level:4" or a find's group id are the same for every account, and what one
// account was told never decides what another is told. Oldest first; only
// each account's newest are kept.

import { textField } from '../core/field-readers'
import { isRecord } from '../core/normalise-state'
import { isUnowned, ownedBy, ownerOf, type Owned } from './account-records'

interface NotifiedRecord extends Owned {
  id: string
}

const NOTIFIED_KEY = 'fenik:notified'
// Kept per account: one account's items never push out another's.
const KEEP = 500

// Ids stored before they had an account (plain texts) belong to no one: they
// may hold several accounts' ids, and taking them for one account would
// silence it for what others were told (a level another account reached
// first). They are dropped at the next write. Nothing current is announced
// again for it: the first state after each sign-in and start is recorded
// without being shown.
function recordOf(value: unknown): NotifiedRecord | null {
  if (!isRecord(value)) return null
  const id = textField(value.id)
  if (id === null) return null
  const record = { id, ...ownerOf(value) }
  return isUnowned(record) ? null : record
}

// Every account's records as stored; one that cannot be read holds none, and
// the next write replaces it.
function readRecords(): NotifiedRecord[] {
  try {
    const stored: unknown = JSON.parse(window.localStorage.getItem(NOTIFIED_KEY) ?? '[]')
    if (!Array.isArray(stored)) return []
    return stored.map(recordOf).filter((record): record is NotifiedRecord => record !== null)
  } catch {
    return []
  }
}

// A record that cannot be read counts as empty: items may then be announced
// again, which is better than never again.
export function loadNotified(account: string): Set<string> {
  return new Set(readRecords().flatMap((record) => (ownedBy(record, account) ? [record.id] : [])))
}

// The account's ids become `ids`: its newest and, wherever they stand, the
// ids of `current`, the items of the state just handled (a state of more
// items than the record keeps would otherwise lose some of its own, and the
// next run would announce them as new). Every other account's stay as they
// are.
export function saveNotified(account: string, ids: ReadonlySet<string>, current: ReadonlySet<string> = new Set()): void {
  const all = [...ids]
  const newest = all.length - KEEP
  const kept = newest > 0 ? all.filter((id, i) => i >= newest || current.has(id)) : all
  const others = readRecords().filter((record) => !ownedBy(record, account))
  try {
    window.localStorage.setItem(NOTIFIED_KEY, JSON.stringify([...others, ...kept.map((id) => ({ id, account }))]))
  } catch {
    // Unsaved: this run's additions count for this run only.
  }
}
