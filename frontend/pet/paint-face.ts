// Paints a face frame onto a 2-D canvas: a filled disc with the face, or the
// logo mark, cut out of it as transparent holes.

import { DESIGN_CENTRE, DISC_RADIUS } from './design'
import type { FaceFrame } from './face-frame'
import { logoBox, logoCentre, logoCross, logoRing } from './logo-mark'

// The disc's diameter plus a margin of 4 units on either side.
const VIEW_UNITS = 2 * DISC_RADIUS + 8

const EYE_WIDTH = 12
const BAR_WIDTH = 16
const MOUTH_WIDTH = 9

// The mark spans 72 % of the disc's diameter.
const LOGO_SCALE = (2 * DISC_RADIUS * 0.72) / logoBox.width
const LOGO_MIN_OPACITY = 0.01

// Path2D exists only in a browser; made on first use.
let logoPaths: { ring: Path2D; cross: Path2D } | null = null

function logoGlyphs(): { ring: Path2D; cross: Path2D } {
  logoPaths ??= { ring: new Path2D(logoRing), cross: new Path2D(logoCross) }
  return logoPaths
}

export type Painter = Pick<
  CanvasRenderingContext2D,
  | 'save'
  | 'restore'
  | 'setTransform'
  | 'clearRect'
  | 'translate'
  | 'scale'
  | 'beginPath'
  | 'arc'
  | 'fill'
  | 'stroke'
  | 'fillStyle'
  | 'strokeStyle'
  | 'lineWidth'
  | 'lineCap'
  | 'lineJoin'
  | 'globalAlpha'
  | 'globalCompositeOperation'
>

export function paintFace(ctx: Painter, frame: FaceFrame, width: number, height: number, colour = '#000'): void {
  const k = Math.min(width, height) / VIEW_UNITS
  ctx.save()
  ctx.setTransform(1, 0, 0, 1, 0, 0)
  ctx.clearRect(0, 0, width, height)
  ctx.restore()

  ctx.save()
  ctx.translate(width / 2, height / 2)
  ctx.scale(k, k)
  ctx.translate(-DESIGN_CENTRE, -DESIGN_CENTRE)
  ctx.fillStyle = colour

  // The disc breathes and pops with the face but does not shake or hop.
  ctx.save()
  scaleAboutCentre(ctx, frame.scale)
  ctx.beginPath()
  ctx.arc(DESIGN_CENTRE, DESIGN_CENTRE, DISC_RADIUS, 0, 2 * Math.PI)
  ctx.fill()
  ctx.restore()

  // From here on paint removes paint: opacity a lowers the alpha below by 1 − a.
  ctx.globalCompositeOperation = 'destination-out'
  ctx.strokeStyle = '#000'
  ctx.lineCap = 'round'
  ctx.lineJoin = 'round'

  ctx.translate(DESIGN_CENTRE + frame.dx, DESIGN_CENTRE + frame.dy)
  ctx.scale(frame.scale, frame.scale)
  ctx.translate(-DESIGN_CENTRE, -DESIGN_CENTRE)

  const eyes = 1 - frame.logo
  if (eyes > 0) {
    ctx.globalAlpha = eyes
    ctx.lineWidth = frame.bars ? BAR_WIDTH : EYE_WIDTH
    for (let s = 0; s < 4; s++) ctx.stroke(new Path2D(frame.d[s]))
  }

  const mouth = frame.mouthOp * eyes
  if (mouth > 0) {
    ctx.globalAlpha = mouth
    ctx.lineWidth = MOUTH_WIDTH
    ctx.stroke(new Path2D(frame.d[4]))
  }

  if (frame.logo > LOGO_MIN_OPACITY) {
    const { ring, cross } = logoGlyphs()
    ctx.globalAlpha = frame.logo
    ctx.translate(DESIGN_CENTRE, DESIGN_CENTRE)
    ctx.scale(LOGO_SCALE, LOGO_SCALE)
    ctx.translate(-logoCentre.x, -logoCentre.y)
    ctx.fillStyle = '#000'
    ctx.fill(ring, 'evenodd')
    ctx.fill(cross, 'nonzero')
  }
  ctx.restore()
}

function scaleAboutCentre(ctx: Painter, scale: number): void {
  ctx.translate(DESIGN_CENTRE, DESIGN_CENTRE)
  ctx.scale(scale, scale)
  ctx.translate(-DESIGN_CENTRE, -DESIGN_CENTRE)
}
