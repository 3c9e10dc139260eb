// Updates of the application from its update feed.

import { invoke } from './core'

export interface UpdateInfo {
  rid: number
  version: string
  currentVersion: string
  date: string | null
  body: string | null
}

export class Update {
  readonly version: string
  readonly currentVersion: string
  readonly date: string | null
  readonly body: string | null
  readonly #rid: number

  constructor(info: UpdateInfo) {
    this.version = info.version
    this.currentVersion = info.currentVersion
    this.date = info.date
    this.body = info.body
    this.#rid = info.rid
  }

  // Downloads the package, verifies its signature and installs it; the
  // running program stays the old version until it restarts.
  async downloadAndInstall(): Promise<void> {
    await invoke('plugin:updater|download_and_install', { rid: this.#rid })
  }
}

// Asks the update feed; null when the running version is the newest.
export async function check(): Promise<Update | null> {
  const info = await invoke<UpdateInfo | null>('plugin:updater|check')
  return info ? new Update(info) : null
}
