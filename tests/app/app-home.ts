// A user's folders for the application: HOME and the XDG folders in a
// folder of their own. An app started again with the same home finds
// everything the last one left (session files, web storage, the log).

import { mkdirSync, mkdtempSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'

// The application's identifier, which names its folders.
export const APP_IDENTIFIER = 'com.zolva.fenik'

export interface AppHome {
  root: string
  // HOME and the XDG folders, to lay over the desktop's environment.
  env: Record<string, string>
  // The application's data folder (session files, web storage).
  dataDir: string
  logFile: string
  // The log as it is now; empty while there is none.
  readLog: () => string
  // A file of the data folder: its bytes and permission bits, or nothing.
  readDataFile: (name: string) => { bytes: Buffer; mode: number } | undefined
}

// A fresh home inside `parent` (the desktop's folder).
export function makeAppHome(parent: string): AppHome {
  const root = mkdtempSync(join(parent, 'home-'))
  const env = {
    HOME: root,
    XDG_DATA_HOME: join(root, '.local/share'),
    XDG_STATE_HOME: join(root, '.local/state'),
    XDG_CONFIG_HOME: join(root, '.config'),
    XDG_CACHE_HOME: join(root, '.cache'),
  }
  for (const folder of Object.values(env)) mkdirSync(folder, { recursive: true })
  const dataDir = join(env.XDG_DATA_HOME, APP_IDENTIFIER)
  const logFile = join(env.XDG_STATE_HOME, APP_IDENTIFIER, 'fenik.log')
  return {
    root,
    env,
    dataDir,
    logFile,
    readLog: () => {
      try {
        return readFileSync(logFile, 'utf8')
      } catch {
        return ''
      }
    },
    readDataFile: (name) => {
      const path = join(dataDir, name)
      try {
        return { bytes: readFileSync(path), mode: statSync(path).mode & 0o7777 }
      } catch {
        return undefined
      }
    },
  }
}
