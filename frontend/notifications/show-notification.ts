// Shows one desktop notification when permission allows.

import { describeError } from '@platform/core'
import { isShell } from '../core/bridge'
import { appLog } from '../core/log'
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
// when the desktop refused it. A failure, whatever its cause (the permission
// question, the bridge, the desktop or its time limit), is written to the log
// here, once, and handed to the caller.
export async function showNotification(item: Pick<NotificationItem, 'title' | 'body'>): Promise<void> {
  // Texts from the server may hold a lone surrogate, which the bridge's JSON
  // would refuse.
  const title = item.title.toWellFormed()
  const body = item.body.toWellFormed()
  try {
    if (!(await ensurePermission())) return
    const Notification = notificationObject()
    if (!Notification) return
    // The shell's object reads its title from the options as well.
    if (isShell()) await shownOnDesktop(new Notification(title, { title, body }), title)
    else new Notification(title, { body })
  } catch (err) {
    appLog(`notify: "${title}" was not shown: ${describeError(err)}`)
    throw err
  }
}
