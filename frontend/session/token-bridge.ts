// Persistent storage of one key's text: the shell's session files in the
// shell, web storage under "fenik-dev:" in a plain browser. Every failure
// rejects; the caller decides what a failure means.

import { invokeIfShell, isShell } from '../core/bridge'

const DEV_PREFIX = 'fenik-dev:'

export async function saveToken(key: string, value: string): Promise<void> {
  if (isShell()) {
    await invokeIfShell('save_token', { key, value })
    return
  }
  window.localStorage.setItem(DEV_PREFIX + key, value)
}

export async function loadToken(key: string): Promise<string | null> {
  if (isShell()) {
    const answer = await invokeIfShell<string | null>('load_token', { key })
    return typeof answer === 'string' ? answer : null
  }
  return window.localStorage.getItem(DEV_PREFIX + key)
}

export async function clearToken(key: string): Promise<void> {
  if (isShell()) {
    await invokeIfShell('clear_token', { key })
    return
  }
  window.localStorage.removeItem(DEV_PREFIX + key)
}
