// The rules of a find card's swipe, apart from the pointer events that feed
// them: when a press becomes a horizontal or a vertical drag, what a release
// decides, and how far the layers under the card show through.

export type Axis = 'x' | 'y'
export type SwipeDecision = 'take' | 'pass'

// CSS pixels.
export const SWIPE_THRESHOLD = 88
export const AXIS_LOCK_DISTANCE = 6

// Null while the pointer is still near where it went down; a tie is vertical,
// so a diagonal press scrolls the panel rather than moving the card.
export function lockAxis(dx: number, dy: number): Axis | null {
  const ax = Math.abs(dx)
  const ay = Math.abs(dy)
  if (ax < AXIS_LOCK_DISTANCE && ay < AXIS_LOCK_DISTANCE) return null
  return ax > ay ? 'x' : 'y'
}

// Exactly the threshold still springs back.
export function swipeDecision(dx: number): SwipeDecision | null {
  if (dx > SWIPE_THRESHOLD) return 'take'
  if (dx < -SWIPE_THRESHOLD) return 'pass'
  return null
}

export interface UnderIconLook {
  opacity: number
  scale: number
}

// How far the drag has gone towards one side's threshold, 0 to 1: the take
// side counts to the right, the pass side to the left.
export function swipeProgress(offset: number, side: SwipeDecision): number {
  const towards = side === 'take' ? offset : -offset
  return Math.min(1, Math.max(0, towards / SWIPE_THRESHOLD))
}

export function underIconLook(offset: number, side: SwipeDecision): UnderIconLook {
  const p = swipeProgress(offset, side)
  return { opacity: 0.35 + 0.65 * p, scale: 0.8 + 0.3 * p }
}
