// Blinks of the bar-eyed face: when the next one is due and how far the eyes
// are closed at a given moment. Times are page-clock milliseconds.

export const BLINK_MS = 150

export function firstBlinkAt(now: number, random: () => number): number {
  return now + 1500 + random() * 2500
}

export function nextBlinkAfter(now: number, random: () => number): number {
  return now + 2600 + random() * 3600
}

// 0 with the eyes open, 1 fully closed. A blink always runs its 150 ms, even
// across a face change.
export function blinkAmount(now: number, blinkAt: number, reduced: boolean): number {
  if (reduced) return 0
  const s = (now - blinkAt) / BLINK_MS
  return s >= 0 && s < 1 ? Math.sin(Math.PI * s) : 0
}

// The vertical scale of the eye strokes for a blink amount.
export function blinkSquash(amount: number): number {
  return 1 - 0.88 * amount
}
