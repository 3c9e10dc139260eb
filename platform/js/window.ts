// The calling window's own events.

import { listen, type UnlistenFn } from './event'

// Sent to the web views of a window whose keyboard focus changed; the payload
// tells whether the window now has the focus.
export const FOCUS_CHANGED_EVENT = 'window://focus-changed'

export function onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
  return listen<boolean>(FOCUS_CHANGED_EVENT, (e) => handler(e.payload === true))
}
