// The transport of the maker's API. Inside the shell the page's own fetch may
// not leave its origin, so requests go through the shell's HTTP component,
// which also enforces the packaged URL scope.

import { fetch as shellFetch } from '@platform/http'
import { isShell } from './bridge'

export function httpFetch(url: string, init: RequestInit = {}): Promise<Response> {
  if (isShell()) return shellFetch(url, init)
  return globalThis.fetch(url, init)
}
