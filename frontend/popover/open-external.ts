// Opens a link in the user's default browser: through the shell's opener in
// the popover, in a new tab when the page runs in a plain browser.

import { openUrl } from '@platform/opener'
import { isShell } from '../core/bridge'

// Never rejects: a link that cannot be opened is a console warning and
// nothing else.
export async function openExternal(url: string): Promise<void> {
  if (!url) return
  if (!isShell()) {
    window.open(url, '_blank', 'noopener')
    return
  }
  try {
    await openUrl(url)
  } catch (err) {
    console.warn('openUrl', err)
  }
}
