// The update check: 45 s after the page starts and then every six hours, the
// shell's updater looks for a new version, installs it, tells the user and
// restarts into it.

import { restart } from '@platform/process'
import { check } from '@platform/updater'
import { isShell } from '../core/bridge'
import { showNotification } from './show-notification'

export const FIRST_CHECK_MS = 45_000
export const CHECK_EVERY_MS = 21_600_000
export const RESTART_DELAY_MS = 3_000

let started = false

function logFailure(err: unknown): void {
  console.info('updater:', err instanceof Error ? err.message : err)
}

async function runCycle(): Promise<void> {
  let version: string
  try {
    const update = await check()
    if (!update) return
    await update.downloadAndInstall()
    version = update.version
  } catch (err) {
    // The installed version keeps running; the next cycle tries again.
    logFailure(err)
    return
  }
  try {
    await showNotification({ title: `Zolva Fenik updated to ${version}`, body: 'Restarting to finish the update.' })
  } catch (err) {
    logFailure(err)
  }
  // Restart whatever became of the notice: an installed update that never
  // restarts would be downloaded and installed again at every cycle. A
  // failed restart is left to the page's error hooks; the new version then
  // starts at the next launch.
  setTimeout(() => void restart(), RESTART_DELAY_MS)
}

// Once per page, in the shell only. Cycles are not serialised: one that takes
// longer than six hours overlaps the next.
export function startUpdater(): void {
  if (started || !isShell()) return
  started = true
  setTimeout(() => void runCycle(), FIRST_CHECK_MS)
  setInterval(() => void runCycle(), CHECK_EVERY_MS)
}
