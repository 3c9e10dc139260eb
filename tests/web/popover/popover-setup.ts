// What a test of the signed-in popover sets up around it: a quiet document
// that has no WebGL and has shown its welcome, and a shell that answers the
// popover's calls.

import { vi } from 'vitest'
import { shellHttpCommands, type FakeApi } from '../fake-api'
import { installFakeShell, type CommandHandler, type FakeShell } from '../fake-shell'

// The page's log lines stay out of the test's output, the pet stands in its
// painted disc, and the storage is empty but for the welcome (the greeting
// is no part of these tests). vi.restoreAllMocks undoes the mocks.
export function preparePopoverDocument(): void {
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null)
  window.localStorage.clear()
  window.localStorage.setItem('fenik:welcomed', '1')
}

// The shell as the signed-in popover uses it: its HTTP component over `api`,
// and the log, the tray's menu and title, events, the version, autostart and
// the notification permission answered as by a shell with nothing to tell.
// `commands` adds others, or answers one of these otherwise.
export function installPopoverShell(api: FakeApi, commands: Record<string, CommandHandler> = {}): FakeShell {
  return installFakeShell({
    ...shellHttpCommands(api),
    app_log: () => null,
    update_tray_menu: () => null,
    set_tray_title: () => null,
    'plugin:event|listen': () => null,
    'plugin:event|unlisten': () => null,
    'plugin:app|version': () => '1.2.3',
    'plugin:autostart|is_enabled': () => false,
    'plugin:notification|is_permission_granted': () => false,
    ...commands,
  })
}
