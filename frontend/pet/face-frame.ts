// One painted state of the face, and the path texts of its strokes.

import { blinkSquash } from './blink'
import { EYE_Y, LEFT_EYE_X, MOUTH_X, MOUTH_Y, RIGHT_EYE_X } from './design'
import { MOUTH } from './face-table'
import type { Stroke } from './strokes'

export interface FaceFrame {
  // About the design centre, for the disc and the strokes alike.
  scale: number
  // Offsets of the strokes only; the disc stays put.
  dx: number
  dy: number
  // Path texts in drawing order, in design units.
  d: string[]
  mouthOp: number
  bars: boolean
  // The logo mark's opacity; the strokes are painted at 1 − logo.
  logo: number
}

// "M56.0 100.0 L56.1 98.4 …": one decimal is finer than a tray pixel by far.
export function strokePath(stroke: Stroke, ox: number, oy: number, squash: number): string {
  let text = 'M' + (ox + stroke[0]!).toFixed(1) + ' ' + (oy + stroke[1]! * squash).toFixed(1)
  for (let i = 2; i < stroke.length; i += 2) {
    text += ' L' + (ox + stroke[i]!).toFixed(1) + ' ' + (oy + stroke[i + 1]! * squash).toFixed(1)
  }
  return text
}

// The eyes shift by (hx, hy) with the gaze and squash by the blink; the mouth
// follows the gaze less and never squashes.
export function facePaths(strokes: readonly Stroke[], hx: number, hy: number, blink: number): string[] {
  const q = blinkSquash(blink)
  const d: string[] = []
  for (let s = 0; s < MOUTH; s++) {
    const cx = (s < 2 ? LEFT_EYE_X : RIGHT_EYE_X) + hx
    d.push(strokePath(strokes[s]!, cx, EYE_Y + hy, q))
  }
  d.push(strokePath(strokes[MOUTH]!, MOUTH_X + 0.6 * hx, MOUTH_Y + 0.5 * hy, 1))
  return d
}
