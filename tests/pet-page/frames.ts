// Face frames built without the model's clock or randomness, so that the
// pixel tests and the development page show exactly the same pictures.

import type { Face } from '../../frontend/pet/face'
import { facePaths, type FaceFrame } from '../../frontend/pet/face-frame'
import { faceStrokes } from '../../frontend/pet/face-table'
import { blendInto, morphEase, startMorph } from '../../frontend/pet/morph'

export interface FrameParams {
  face: Face
  // Morph from this face towards `face`, at progress k (0..1).
  from?: Face
  k?: number
  logo?: number
  scale?: number
  dx?: number
  dy?: number
  hx?: number
  hy?: number
  blink?: number
  mouthOp?: number
}

export function buildFrame(params: FrameParams): FaceFrame {
  let strokes = faceStrokes(params.face)
  if (params.from !== undefined) {
    const cur = faceStrokes(params.from).map((s) => s.slice())
    blendInto(cur, startMorph(cur, strokes, 0), morphEase(params.k ?? 1))
    strokes = cur
  }
  const hasMouth = params.face === 'happy' || params.face === 'worried'
  return {
    scale: params.scale ?? 1,
    dx: params.dx ?? 0,
    dy: params.dy ?? 0,
    d: facePaths(strokes, params.hx ?? 0, params.hy ?? 0, params.blink ?? 0),
    mouthOp: params.mouthOp ?? (hasMouth ? 1 : 0),
    bars: params.face === 'bars',
    logo: params.logo ?? 0,
  }
}
