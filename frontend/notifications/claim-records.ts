// Snoozes and pass reasons stored before they had an account go to the first
// account that signs in afterwards. Handled notification ids are not claimed:
// they belong to no one (see notified.ts).

import { claimUnownedPassReasons } from './pass-reasons'
import { claimUnownedSnoozes } from './snoozes'

export function claimUnownedRecords(account: string): void {
  claimUnownedSnoozes(account)
  claimUnownedPassReasons(account)
}
