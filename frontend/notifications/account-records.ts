// Records kept on this machine for the account that made them. Several
// accounts may sign in on one machine in turn: each sees only its own
// records, and the others' stay stored for when they sign in again.

import { textField } from '../core/field-readers'

// Who made a record: the signed-in user's id. Records stored before records
// had an owner carry none.
export interface Owned {
  account?: string
}

export function ownedBy(record: Owned, account: string): boolean {
  return record.account === account
}

export function isUnowned(record: Owned): boolean {
  return typeof record.account !== 'string' || record.account === ''
}

// The owner a stored record names, read as the rest of it is: anything but a
// non-empty text names nobody, and such a record goes to the next account.
export function ownerOf(stored: Record<string, unknown>): Owned {
  const account = textField(stored.account)
  return account === null ? {} : { account }
}
