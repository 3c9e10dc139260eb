// The application's process.

import { invoke } from './core'

// Starts the program anew after the native clean-up; the page ends with it.
export async function restart(): Promise<void> {
  await invoke('plugin:process|restart')
}

export async function exit(code = 0): Promise<void> {
  await invoke('plugin:process|exit', { code })
}
