// The shell's notification object, injected as the native side does.

import notificationScript from '../../../platform/components/notification/page_script.js?raw'

export function injectShellNotification(permission: 'granted' | 'denied' | 'default'): void {
  ;(0, eval)(`(${notificationScript})(${JSON.stringify({ permission })});`)
}

export function removeShellNotification(): void {
  delete (window as { Notification?: unknown }).Notification
}
