// Desktop notifications. The notification component also gives the page the
// standard `Notification` object; these are its commands.

import { invoke } from './core'

export type Permission = 'granted' | 'denied' | 'default'

export interface NotificationOptions {
  title: string
  body?: string
}

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>('plugin:notification|is_permission_granted')
}

export function requestPermission(): Promise<Permission> {
  return invoke<Permission>('plugin:notification|request_permission')
}

export async function sendNotification(options: NotificationOptions): Promise<void> {
  await invoke('plugin:notification|notify', { options })
}
