// Shows one desktop notification when permission allows.

import { isShell } from '../core/bridge'
import type { NotificationItem } from './notification-item'
import { notificationObject } from './notification-object'
import { ensurePermission } from './permission'

export async function showNotification(item: Pick<NotificationItem, 'title' | 'body'>): Promise<void> {
  if (!(await ensurePermission())) return
  const Notification = notificationObject()
  if (!Notification) return
  // The shell's object reads its title from the options as well.
  if (isShell()) new Notification(item.title, { title: item.title, body: item.body })
  else new Notification(item.title, { body: item.body })
}
