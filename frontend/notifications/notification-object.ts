// The page's `Notification`: in the shell the one the notification component
// injects, in a browser its own, when it has one.

export interface NotificationObject {
  readonly permission: NotificationPermission
  requestPermission(): Promise<NotificationPermission>
  new (title: string, options?: { title?: string; body?: string }): EventTarget
}

export function notificationObject(): NotificationObject | undefined {
  const object: unknown = (window as { Notification?: unknown }).Notification
  return typeof object === 'function' ? (object as unknown as NotificationObject) : undefined
}
