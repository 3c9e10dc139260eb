// Whether desktop notifications may be shown, asking the user when needed.

import { isPermissionGranted } from '@platform/notification'
import { isShell } from '../core/bridge'
import { appLog } from '../core/log'
import { notificationObject } from './notification-object'

// Settled once per page in the shell: a permission given later in the
// system's settings counts after the next load. Callers that overlap the first
// answer share its question, so the user is asked once.
let settled: boolean | undefined
let asking: Promise<boolean> | undefined

async function askInBrowser(): Promise<boolean> {
  const object = notificationObject()
  if (!object) return false
  if (object.permission === 'default') await object.requestPermission()
  return object.permission === 'granted'
}

async function askShell(): Promise<boolean> {
  const object = notificationObject()
  if (!object) return false
  const granted = object.permission === 'default' ? await isPermissionGranted() : object.permission === 'granted'
  if (granted) return true
  return (await object.requestPermission()) === 'granted'
}

// A failure to ask goes to the caller and leaves nothing cached.
export function ensurePermission(): Promise<boolean> {
  if (!isShell()) return askInBrowser()
  if (settled !== undefined) return Promise.resolve(settled)
  asking ??= askShell().then(
    (answer) => {
      settled = answer
      asking = undefined
      // Said once: no notification of this page will be shown.
      if (!answer) appLog('notify: notifications are not permitted; none will be shown')
      return answer
    },
    (err: unknown) => {
      asking = undefined
      throw err
    },
  )
  return asking
}
