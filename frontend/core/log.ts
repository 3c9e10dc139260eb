// The page's log: every line goes to the console and, in the shell, to the
// shell's log file.

import { describeError } from '@platform/core'
import { invokeIfShell } from './bridge'

const PREFIX = '[fenik]'

// Never waits and never throws: a line that cannot reach the log file is
// still on the console.
export function appLog(line: string): void {
  try {
    console.log(PREFIX, line)
  } catch {
    // A console that throws has nowhere else to go.
  }
  try {
    invokeIfShell('app_log', { line }).catch(() => undefined)
  } catch {
    // The call failed before it could return its promise; the line is lost.
  }
}

export function installErrorHooks(): void {
  window.addEventListener('error', (event: ErrorEvent) => {
    appLog(`error: ${event.message} @ ${event.filename}:${event.lineno}`)
  })
  window.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    appLog(`unhandled: ${describeError(event.reason)}`)
  })
  appLog(`boot ${window.location.href}`)
}
