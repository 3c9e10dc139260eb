// Records kept on this machine for the account that made them. Several
// accounts may sign in on one machine in turn: each sees only its own
// records, and the others' stay stored for when they sign in again.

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
