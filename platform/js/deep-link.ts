// URLs of the application's scheme that the system opened with the application.

import { invoke } from './core'
import { listen, type UnlistenFn } from './event'

export const NEW_URL_EVENT = 'deep-link://new-url'

// The URLs the application was started with, or null when there were none.
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>('plugin:deep-link|get_current')
}

// URLs opened while the application runs; each delivery is a list.
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(NEW_URL_EVENT, (e) => handler(e.payload))
}
