// The maker's site as the sign-in texts name it: its host name.

import { siteOrigin } from '../core/settings'

export function hostOf(origin: string): string {
  try {
    return new URL(origin).hostname || origin
  } catch {
    return origin
  }
}

export const siteHost: string = hostOf(siteOrigin)
