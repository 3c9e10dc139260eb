// Snoozes and pass reasons stored before they had an account go to the first
// account that signs in afterwards.

import { claimUnownedPassReasons } from './pass-reasons'
import { claimUnownedSnoozes } from './snoozes'

export function claimUnownedRecords(account: string): void {
  claimUnownedSnoozes(account)
  claimUnownedPassReasons(account)
}
