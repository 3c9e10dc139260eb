// The last pointer movement over the page, shared by every pet on it. One
// passive listener, installed when the script loads.

import type { Gaze } from './gaze'
import { gazeTowards, POINTER_REST_MS } from './pointer-gaze'

export const pointerState = { x: -1, y: -1, t: 0 }

let seen = false

export function recordPointer(x: number, y: number, t: number): void {
  pointerState.x = x
  pointerState.y = y
  pointerState.t = t
  seen = true
}

if (typeof window !== 'undefined') {
  window.addEventListener('pointermove', (event) => recordPointer(event.clientX, event.clientY, performance.now()), {
    passive: true,
  })
}

export interface Rect {
  left: number
  top: number
  width: number
  height: number
}

export function gazeFromPointer(rect: Rect, now: number): Gaze | null {
  if (!seen || now - pointerState.t >= POINTER_REST_MS) return null
  return gazeTowards(pointerState.x, pointerState.y, rect.left, rect.top, rect.width, rect.height)
}
