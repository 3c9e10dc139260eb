// The animation state of the menu-bar face. Each step advances it by a time
// slice and yields a frame to paint; it knows nothing of canvases or the shell.

import { firstBlinkAt, blinkAmount, nextBlinkAfter } from './blink'
import { breathing, easeTowards, hopOffset, shakeOffset } from './body-motion'
import { clamp } from './clamp'
import type { Face } from './face'
import { facePaths, type FaceFrame } from './face-frame'
import { faceStrokes, faceTable } from './face-table'
import { clampGaze, drawGlance, faceLooksAbout, nextGlanceAfter, stepGaze, type Gaze, type GazeState } from './gaze'
import { blendInto, copyInto, morphEase, morphProgress, startMorph, type Morph } from './morph'
import { motionReduced } from './reduced-motion'
import type { Stroke } from './strokes'

const random = (): number => Math.random()

const AHEAD: Gaze = [0, 0]

function hasMouth(face: Face): boolean {
  return face === 'happy' || face === 'worried'
}

export class FaceModel {
  face: Face
  // The model's own time in seconds; a random start keeps several faces from
  // breathing in step.
  t: number
  cur: Stroke[]
  morph: Morph | null = null
  pop = 0
  popV = 0
  mouth: number
  mouthV = 0
  // Starts at 1 whatever the face, so a face made as anything but "idle"
  // fades its mark out over its first steps.
  logo = 1
  logoV = 0
  shake = 0
  hop = 0
  blinkAt = -1_000_000_000
  nextBlink: number
  gaze: GazeState = { x: 0, y: 0, vx: 0, vy: 0 }
  nextGlance = 0
  glance: Gaze = [0, 0]

  constructor(face: Face = 'idle') {
    this.face = face
    this.t = random() * 7
    this.cur = faceStrokes(face).map((stroke) => stroke.slice())
    this.mouth = hasMouth(face) ? 1 : 0
    this.nextBlink = firstBlinkAt(performance.now(), random)
  }

  // A given gaze wins; without one the eyes glance about. The glance clock is
  // left alone while a gaze is given, so the first glance after the pointer
  // goes quiet may come at once.
  private lookTarget(now: number, gaze: Gaze | null): Gaze {
    if (gaze) return clampGaze(gaze)
    if (now > this.nextGlance) {
      this.glance = drawGlance(random)
      this.nextGlance = nextGlanceAfter(now, random)
    }
    return this.glance
  }

  setFace(face: Face): void {
    if (face === this.face) return
    this.face = face
    const target = faceStrokes(face)
    if (motionReduced()) {
      copyInto(this.cur, target)
      this.morph = null
    } else {
      this.morph = startMorph(this.cur, target, performance.now())
    }
    this.popV += 0.9
  }

  step(dt: number, now: number, gaze: Gaze | null): FaceFrame {
    const reduced = motionReduced()
    const face = this.face
    this.t += dt
    const tau = this.t

    if (this.morph) {
      const k = morphProgress(this.morph, now)
      if (k >= 1) {
        copyInto(this.cur, this.morph.to)
        this.morph = null
      } else {
        blendInto(this.cur, this.morph, morphEase(k))
      }
    }

    const logoTarget = face === 'idle' ? 1 : 0
    if (reduced) {
      this.logo = logoTarget
    } else {
      this.logoV += (120 * (logoTarget - this.logo) - 16 * this.logoV) * dt
      this.logo = clamp(this.logo + this.logoV * dt, 0, 1)
    }

    const mouthTarget = hasMouth(face) ? 1 : 0
    if (reduced) {
      this.mouth = mouthTarget
    } else {
      this.mouthV += (90 * (mouthTarget - this.mouth) - 14 * this.mouthV) * dt
      this.mouth = clamp(this.mouth + this.mouthV * dt, 0, 1)
    }

    // The pop is the one movement left under reduced motion: it marks the change.
    this.popV += (-220 * this.pop - 16 * this.popV) * dt
    this.pop += this.popV * dt

    this.shake = easeTowards(this.shake, face === 'worried' ? 1 : 0, dt)
    this.hop = easeTowards(this.hop, face === 'happy' ? 1 : 0, dt)

    if (!reduced && faceTable[face].blinks && now > this.nextBlink) {
      this.blinkAt = now
      this.nextBlink = nextBlinkAfter(now, random)
    }
    const blink = blinkAmount(now, this.blinkAt, reduced)

    const [u, v] = !reduced && faceLooksAbout(face) ? this.lookTarget(now, gaze) : AHEAD
    stepGaze(this.gaze, u, v, dt, reduced)

    const scale = 1 + (reduced ? 0 : breathing(face, tau)) + 0.06 * this.pop
    return {
      scale,
      dx: reduced ? 0 : shakeOffset(this.shake, tau),
      dy: reduced ? 0 : hopOffset(this.hop, tau),
      d: facePaths(this.cur, 3 * this.gaze.x, 2.2 * this.gaze.y, blink),
      mouthOp: this.mouth,
      bars: face === 'bars',
      logo: this.logo,
    }
  }
}
