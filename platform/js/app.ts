// The application's identity.

import { invoke } from './core'

// The version of the application's identity, e.g. "1.0.0".
export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}
