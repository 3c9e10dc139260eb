// Strokes and the samplers that build them. Every stroke has the same number
// of points, so that any two faces can be morphed point by point. A stroke is
// stored flat (x0, y0, x1, y1, …) so that a step can rewrite it in place.

export const STROKE_POINTS = 32

export type Stroke = Float64Array

export type Point = readonly [number, number]

function sampleAt(k: number): number {
  return k / (STROKE_POINTS - 1)
}

export function emptyStroke(): Stroke {
  return new Float64Array(STROKE_POINTS * 2)
}

// Walks the polyline by arc length, so that the points are evenly spaced
// even when the segments are not of equal length.
export function lineStroke(...points: Point[]): Stroke {
  if (points.length === 0) throw new Error('lineStroke needs at least one point')
  const lengths: number[] = []
  let total = 0
  for (let i = 1; i < points.length; i++) {
    const [ax, ay] = points[i - 1]!
    const [bx, by] = points[i]!
    const length = Math.hypot(bx - ax, by - ay)
    lengths.push(length)
    total += length
  }
  if (total === 0) total = 1

  const stroke = emptyStroke()
  let segment = 0
  let walked = 0
  for (let k = 0; k < STROKE_POINTS; k++) {
    const along = sampleAt(k) * total
    while (segment < lengths.length - 1 && walked + lengths[segment]! < along) {
      walked += lengths[segment]!
      segment++
    }
    const [ax, ay] = points[segment]!
    const [bx, by] = points[Math.min(segment + 1, points.length - 1)]!
    const length = lengths[segment] ?? 0
    const f = length > 0 ? Math.min(1, (along - walked) / length) : 0
    stroke[2 * k] = ax + (bx - ax) * f
    stroke[2 * k + 1] = ay + (by - ay) * f
  }
  return stroke
}

// Angles in radians, from `a0` to `a1`, about the feature's centre.
export function arcStroke(radius: number, a0: number, a1: number): Stroke {
  const stroke = emptyStroke()
  for (let k = 0; k < STROKE_POINTS; k++) {
    const a = a0 + (a1 - a0) * sampleAt(k)
    stroke[2 * k] = radius * Math.cos(a)
    stroke[2 * k + 1] = radius * Math.sin(a)
  }
  return stroke
}

// A stroke from a function of s in [0, 1] (the mouths).
export function curveStroke(at: (s: number) => Point): Stroke {
  const stroke = emptyStroke()
  for (let k = 0; k < STROKE_POINTS; k++) {
    const [x, y] = at(sampleAt(k))
    stroke[2 * k] = x
    stroke[2 * k + 1] = y
  }
  return stroke
}

export const nullStroke: Stroke = emptyStroke()

export type Eye = readonly [Stroke, Stroke]

export function mirrorEye(eye: Eye): Eye {
  const mirror = (stroke: Stroke): Stroke => {
    const out = stroke.slice()
    for (let i = 0; i < out.length; i += 2) out[i] = -out[i]!
    return out
  }
  return [mirror(eye[0]), mirror(eye[1])]
}
