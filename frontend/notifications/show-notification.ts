// Shows one desktop notification when permission allows.

import { isShell } from '../core/bridge'
import type { NotificationItem } from './notification-item'
import { notificationObject } from './notification-object'
import { ensurePermission } from './permission'

// The shell's object fires "show" once the desktop has taken the
// notification, and "error", whose message says why, when it has not.
function shownOnDesktop(notification: EventTarget, title: string): Promise<void> {
  return new Promise((resolve, reject) => {
    notification.addEventListener('show', () => resolve(), { once: true })
    notification.addEventListener(
      'error',
      (event) => reject(new Error((event as ErrorEvent).message || `notification: "${title}" was not shown`)),
      { once: true },
    )
  })
}

// In the shell it completes when the desktop has the notification, and fails
// when the desktop refused it.
export async function showNotification(item: Pick<NotificationItem, 'title' | 'body'>): Promise<void> {
  if (!(await ensurePermission())) return
  const Notification = notificationObject()
  if (!Notification) return
  // The shell's object reads its title from the options as well.
  if (isShell()) await shownOnDesktop(new Notification(item.title, { title: item.title, body: item.body }), item.title)
  else new Notification(item.title, { body: item.body })
}
