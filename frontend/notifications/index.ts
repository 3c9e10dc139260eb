// Notifications and background tasks, for the popover and the root.

export type { NotificationItem, NotificationKind, NotifyOptions } from './notification-item'
export { loadNotified, saveNotified } from './notified'
export { ensurePermission } from './permission'
export { showNotification } from './show-notification'
export { FIT_THRESHOLD, notifyNew } from './notify-new'
export {
  addSnooze,
  getSnoozes,
  removeReturnedSnoozes,
  subscribeSnoozes,
  useSnoozes,
  type SnoozeEntry,
} from './snoozes'
export { recordPassReason, type PassRecord } from './pass-reasons'
export { claimUnownedRecords } from './claim-records'
export { useAutostart, type AutostartControl } from './use-autostart'
export { startUpdater } from './updater'
