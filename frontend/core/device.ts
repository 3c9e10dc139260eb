// Tells the maker's server which installation this is, once per mount of the
// signed-in popover.

import { useEffect } from 'react'
import { getVersion } from '@platform/app'
import type { ApiClient } from './api-client'
import { apiClient } from './api'
import { isShell } from './bridge'
import { deviceId } from './prefs'
import type { DeviceInfo } from './state-types'

const MAC_OS_VERSION = /Mac OS X (\d+[._]\d+(?:[._]\d+)?)/

export function macOSVersion(userAgent: string = navigator.userAgent): string {
  const match = MAC_OS_VERSION.exec(userAgent)
  return match?.[1] ? match[1].replaceAll('_', '.') : 'unknown'
}

const TWO_LETTERS = /^[A-Za-z]{2}$/

// The server takes a two-letter language; under LANG=C.UTF-8 WebKitGTK
// reports the language "C".
export function deviceLocale(language: string = navigator.language ?? ''): string {
  const start = language.slice(0, 2)
  return TWO_LETTERS.test(start) ? start : 'en'
}

async function appVersion(): Promise<string> {
  if (!isShell()) return 'web'
  try {
    return await getVersion()
  } catch {
    return 'dev'
  }
}

export async function deviceInfo(): Promise<DeviceInfo> {
  return {
    platform: 'macos',
    app_version: await appVersion(),
    os_version: macOSVersion(),
    device_id: deviceId(),
    locale: deviceLocale(),
    push_token: null,
  }
}

// Never retried and never shown: the next mount registers again.
export async function registerDevice(api: ApiClient, user: string): Promise<void> {
  try {
    await api.device(user, await deviceInfo())
  } catch (err) {
    console.warn('device', err)
  }
}

// `user`: the signed-in user whose popover registers the device.
export function useRegisterDevice(enabled: boolean, user: string): void {
  useEffect(() => {
    if (enabled) void registerDevice(apiClient, user)
  }, [enabled, user])
}
