// The one place that tells the shell's web view from a plain browser. Shell-only
// actions elsewhere in the page ask `isShell` first.

import { inShell, invoke, type JsonArgs } from '@platform/core'

export function isShell(): boolean {
  return inShell()
}

// In the shell the command's own promise, so a failed command rejects; in a
// browser a promise that resolves at once with nothing done.
export function invokeIfShell<T = unknown>(command: string, args?: JsonArgs): Promise<T | undefined> {
  if (!isShell()) return Promise.resolve(undefined)
  return invoke<T>(command, args)
}

export function hidePopover(): Promise<unknown> {
  return invokeIfShell('hide_popover')
}

export function showPopover(): Promise<unknown> {
  return invokeIfShell('show_popover_cmd')
}

export function updateTrayMenu(signedIn: boolean, paused: boolean): Promise<unknown> {
  return invokeIfShell('update_tray_menu', { signedIn, paused })
}
