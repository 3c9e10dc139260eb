// Hands a URL to the user's default handler (browser, mail client, ...).

import { invoke } from './core'

export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url })
}
