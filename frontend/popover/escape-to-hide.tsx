// Escape anywhere in the page hides the popover, as a native popover would.
// A hide that fails is left to the page's error hooks, which log it.

import { useEffect } from 'react'
import { hidePopover } from '../core/bridge'

export function EscapeToHide(): null {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent): void => {
      if (event.key === 'Escape') void hidePopover()
    }
    window.addEventListener('keydown', onKeyDown)
    return () => window.removeEventListener('keydown', onKeyDown)
  }, [])
  return null
}
