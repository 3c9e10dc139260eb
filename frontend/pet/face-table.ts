// The five faces as strokes relative to their feature's centre: two strokes per
// eye, one for the mouth. Built once at load.

import type { Face } from './face'
import { arcStroke, curveStroke, lineStroke, mirrorEye, nullStroke, type Eye, type Stroke } from './strokes'

export interface FaceRow {
  left: Eye
  right: Eye
  mouth: Stroke
  blinks: boolean
}

const smile = curveStroke((s) => [-8 + 16 * s, -2 + 4.5 * Math.sin(Math.PI * s)])
const wave = curveStroke((s) => [-8 + 16 * s, 2 * Math.sin(2 * Math.PI * s)])

// The idle eyes are the logo mark's glyphs: a ring on the left, a cross on the right.
const idleLeft: Eye = [arcStroke(16, Math.PI, 2 * Math.PI), arcStroke(16, 0, Math.PI)]
const idleRight: Eye = [lineStroke([-16, -16], [16, 16]), lineStroke([16, -16], [-16, 16])]

// Each bar is drawn twice, the second stroke running back, so that it morphs
// from and to two-stroke eyes without points bunching up.
const bar: Eye = [lineStroke([0, -20], [0, 20]), lineStroke([0, 20], [0, -20])]
const caret: Eye = [lineStroke([-11, 5], [0, -5.5]), lineStroke([0, -5.5], [11, 5])]
const chevron: Eye = [lineStroke([-7, -7.5], [6, 0]), lineStroke([6, 0], [-7, 7.5])]
const flat: Eye = [lineStroke([-10, 0], [10, 0]), lineStroke([10, 0], [-10, 0])]

export const faceTable: Readonly<Record<Face, FaceRow>> = {
  idle: { left: idleLeft, right: idleRight, mouth: nullStroke, blinks: false },
  bars: { left: bar, right: bar, mouth: nullStroke, blinks: true },
  happy: { left: caret, right: caret, mouth: smile, blinks: false },
  worried: { left: chevron, right: mirrorEye(chevron), mouth: wave, blinks: false },
  sleep: { left: flat, right: flat, mouth: nullStroke, blinks: false },
}

export const STROKE_COUNT = 5
export const MOUTH = 4

// In drawing order: left eye 1, left eye 2, right eye 1, right eye 2, mouth.
// The table's own strokes: copy them before changing them.
export function faceStrokes(face: Face): readonly Stroke[] {
  const row = faceTable[face]
  return [row.left[0], row.left[1], row.right[0], row.right[1], row.mouth]
}
