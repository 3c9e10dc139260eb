// Morphs between two faces' strokes on the page clock, point by point.

import type { Stroke } from './strokes'
import { clamp } from './clamp'

export const MORPH_MS = 380

export interface Morph {
  from: Stroke[]
  to: readonly Stroke[]
  t0: number
  dur: number
}

// Ends exactly at 1 after overshooting a little (about 2.8 % near k = 0.78),
// which reads as the features settling into place.
export function morphEase(k: number): number {
  return 1 - (1 - k) ** 3 + 0.06 * Math.sin(Math.PI * k)
}

// `from` is a copy, so that a morph that starts mid-morph begins at the shape
// on screen.
export function startMorph(cur: readonly Stroke[], to: readonly Stroke[], now: number): Morph {
  return { from: cur.map((stroke) => stroke.slice()), to, t0: now, dur: MORPH_MS }
}

export function morphProgress(morph: Morph, now: number): number {
  return clamp((now - morph.t0) / morph.dur, 0, 1)
}

export function blendInto(cur: Stroke[], morph: Morph, e: number): void {
  for (let s = 0; s < cur.length; s++) {
    const out = cur[s]!
    const from = morph.from[s]!
    const to = morph.to[s]!
    for (let i = 0; i < out.length; i++) out[i] = from[i]! + (to[i]! - from[i]!) * e
  }
}

export function copyInto(cur: Stroke[], strokes: readonly Stroke[]): void {
  for (let s = 0; s < cur.length; s++) cur[s]!.set(strokes[s]!)
}
