// The eyes' gaze towards a pointer, from the rectangle of what looks. The
// reach grows with wide rectangles so a wide icon or orb is not cross-eyed
// at short range.

import type { Gaze } from './gaze'

// A pointer that has stood still this long no longer steers the eyes.
export const POINTER_REST_MS = 2500

export function gazeTowards(px: number, py: number, left: number, top: number, width: number, height: number): Gaze {
  const reach = Math.max(160, 2 * width)
  return [(px - (left + width / 2)) / reach, (py - (top + height / 2)) / reach]
}
