// Native menus for the page, popped up in the popover's own window. Only the
// shell has them; in a plain browser the page offers its own choices instead.

import { Menu, type LogicalPosition, type MenuItem } from '@platform/menu'
import { isShell } from '../core/bridge'

export type { MenuItem } from '@platform/menu'

// A control's box, as `getBoundingClientRect` gives it.
export interface MenuAnchor {
  left: number
  bottom: number
}

// A point, a box to open under, or none for the pointer's position.
export type MenuPosition = LogicalPosition | MenuAnchor | undefined

const GAP_UNDER_ANCHOR = 4

export const separator: MenuItem = { item: 'Separator' }

export function hasNativeMenus(): boolean {
  return isShell()
}

function pointOf(position: MenuPosition): LogicalPosition | undefined {
  if (position === undefined) return undefined
  // A DOMRect has x and y as well: the box is told apart by its bottom.
  if ('bottom' in position) return { x: position.left, y: position.bottom + GAP_UNDER_ANCHOR }
  return { x: position.x, y: position.y }
}

// Resolves once the menu has closed and the chosen item's action has run. The
// native menu is freed whatever happened; a menu that could not be made or
// shown rejects. Once `until` aborts (what the menu belongs to is gone) the
// menu is closed and none of its actions runs.
export async function popupMenu(items: MenuItem[], position?: MenuPosition, until?: AbortSignal): Promise<void> {
  const menu = await Menu.new(items)
  // A failure to close shows in the last step below.
  const close = (): void => void menu.close().catch(() => undefined)
  until?.addEventListener('abort', close, { once: true })
  try {
    if (!until?.aborted) await menu.popup(pointOf(position))
  } finally {
    until?.removeEventListener('abort', close)
    await menu.close()
  }
}
