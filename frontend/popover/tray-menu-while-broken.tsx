// The tray's items while the signed-in popover cannot be drawn at all: "Sign
// Out" still signs out, so nobody is locked into an account that breaks the
// window. There is no popover then to pause or to search for.

import { useTrayMenu } from './use-tray-menu'

const nothing = (): void => undefined

export function TrayMenuWhileBroken({ onSignOut }: { onSignOut: () => void }): null {
  useTrayMenu(false, { togglePause: nothing, searchNow: nothing, onSignOut })
  return null
}
