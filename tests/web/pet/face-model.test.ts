import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { faces, type Face } from '../../../frontend/pet/face'
import { FaceModel } from '../../../frontend/pet/face-model'
import { faceStrokes, faceTable } from '../../../frontend/pet/face-table'
import { MORPH_MS, morphEase } from '../../../frontend/pet/morph'
import { lineStroke, mirrorEye, STROKE_POINTS, type Stroke } from '../../../frontend/pet/strokes'

// The model reads the page clock, which the fake timers drive.
function advanceTo(ms: number): void {
  vi.advanceTimersByTime(ms - performance.now())
}

function point(stroke: Stroke, k: number): [number, number] {
  return [stroke[2 * k]!, stroke[2 * k + 1]!]
}

// The points of a path text, as numbers.
function pathPoints(d: string): [number, number][] {
  return d
    .slice(1)
    .split(' L')
    .map((pair) => pair.split(' ').map(Number) as [number, number])
}

function strokesEqual(a: readonly Stroke[], b: readonly Stroke[]): boolean {
  return a.every((stroke, s) => stroke.every((v, i) => Math.abs(v - b[s]![i]!) < 1e-9))
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['performance'] })
  advanceTo(10_000)
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('strokes and the face table', () => {
  it('gives every face five strokes of 32 points', () => {
    for (const face of faces) {
      const strokes = faceStrokes(face)
      expect(strokes).toHaveLength(5)
      for (const stroke of strokes) expect(stroke).toHaveLength(2 * STROKE_POINTS)
    }
  })

  // The first and last point of each stroke, in drawing order.
  const ends: { face: Face; strokes: [number, number][][] }[] = [
    { face: 'idle', strokes: [[[-16, 0], [16, 0]], [[16, 0], [-16, 0]], [[-16, -16], [16, 16]], [[16, -16], [-16, 16]], [[0, 0], [0, 0]]] },
    { face: 'bars', strokes: [[[0, -20], [0, 20]], [[0, 20], [0, -20]], [[0, -20], [0, 20]], [[0, 20], [0, -20]], [[0, 0], [0, 0]]] },
    { face: 'happy', strokes: [[[-11, 5], [0, -5.5]], [[0, -5.5], [11, 5]], [[-11, 5], [0, -5.5]], [[0, -5.5], [11, 5]], [[-8, -2], [8, -2]]] },
    { face: 'worried', strokes: [[[-7, -7.5], [6, 0]], [[6, 0], [-7, 7.5]], [[7, -7.5], [-6, 0]], [[-6, 0], [7, 7.5]], [[-8, 0], [8, 0]]] },
    { face: 'sleep', strokes: [[[-10, 0], [10, 0]], [[10, 0], [-10, 0]], [[-10, 0], [10, 0]], [[10, 0], [-10, 0]], [[0, 0], [0, 0]]] },
  ]
  it.each(ends)('lays out the $face face', ({ face, strokes }) => {
    faceStrokes(face).forEach((stroke, s) => {
      const [first, last] = strokes[s]!
      expect(point(stroke, 0)[0]).toBeCloseTo(first![0], 9)
      expect(point(stroke, 0)[1]).toBeCloseTo(first![1], 9)
      expect(point(stroke, 31)[0]).toBeCloseTo(last![0], 9)
      expect(point(stroke, 31)[1]).toBeCloseTo(last![1], 9)
    })
  })

  it('passes the idle ring over its top and bottom and the smile through its lowest point', () => {
    const [ring1, ring2, , , ] = faceStrokes('idle')
    // Point 15.5 would be the apex; the two nearest points straddle it.
    expect(point(ring1!, 15)[1]).toBeLessThan(-15.9)
    expect(point(ring2!, 16)[1]).toBeGreaterThan(15.9)
    const smile = faceStrokes('happy')[4]!
    const lowest = Math.max(...Array.from({ length: 32 }, (_, k) => point(smile, k)[1]))
    expect(lowest).toBeCloseTo(-2 + 4.5 * Math.sin((Math.PI * 15) / 31), 9)
    const wave = faceStrokes('worried')[4]!
    expect(point(wave, 8)[1]).toBeCloseTo(2 * Math.sin((2 * Math.PI * 8) / 31), 9)
  })

  it('spaces the points of a polyline by arc length', () => {
    // 30 units right, then 1 unit down: 31 units over 31 gaps.
    const stroke = lineStroke([0, 0], [30, 0], [30, 1])
    for (let k = 0; k <= 30; k++) expect(point(stroke, k)).toEqual([k, 0])
    expect(point(stroke, 31)).toEqual([30, 1])
  })

  it('reads a polyline of length zero as its one point', () => {
    const stroke = lineStroke([3, 4], [3, 4])
    for (let k = 0; k < 32; k++) expect(point(stroke, k)).toEqual([3, 4])
  })

  it('mirrors an eye by negating x only', () => {
    const eye = faceTable.worried.left
    const [a, b] = mirrorEye(eye)
    expect(point(a, 0)).toEqual([7, -7.5])
    expect(point(b, 31)).toEqual([7, 7.5])
    expect(point(eye[0], 0)).toEqual([-7, -7.5])
  })

  it('only the bar-eyed face blinks', () => {
    expect(faces.filter((face) => faceTable[face].blinks)).toEqual(['bars'])
  })
})

describe('path texts', () => {
  it('writes points with one decimal, starting at the ring of the resting idle face', () => {
    const frame = new FaceModel('idle').step(0, performance.now(), null)
    expect(frame.d[0]!.startsWith('M56.0 100.0 L56.1 98.4 L')).toBe(true)
    for (const d of frame.d) {
      expect(d).toMatch(/^M-?\d+\.\d -?\d+\.\d( L-?\d+\.\d -?\d+\.\d){31}$/)
    }
    // The null mouth sits at the mouth's centre.
    expect(new Set(pathPoints(frame.d[4]!).map(String))).toEqual(new Set(['100,128']))
  })
})

describe('morphs', () => {
  it('eases with a small overshoot and ends exactly at 1', () => {
    expect(morphEase(0)).toBe(0)
    expect(morphEase(1)).toBe(1)
    const peak = Math.max(...Array.from({ length: 101 }, (_, i) => morphEase(i / 100)))
    expect(peak).toBeGreaterThan(1.02)
    expect(peak).toBeLessThan(1.03)
  })

  it('runs 380 ms on the clock, whatever the time slices', () => {
    const model = new FaceModel('idle')
    const start = performance.now()
    model.setFace('happy')
    expect(model.morph?.t0).toBe(start)

    advanceTo(start + MORPH_MS / 2)
    model.step(0, performance.now(), null)
    expect(model.morph).not.toBeNull()
    const e = morphEase(0.5)
    const from = faceStrokes('idle')[2]!
    const to = faceStrokes('happy')[2]!
    expect(model.cur[2]![0]).toBeCloseTo(from[0]! + (to[0]! - from[0]!) * e, 9)

    advanceTo(start + MORPH_MS - 1)
    model.step(0, performance.now(), null)
    expect(model.morph).not.toBeNull()

    advanceTo(start + MORPH_MS)
    model.step(0, performance.now(), null)
    expect(model.morph).toBeNull()
    expect(strokesEqual(model.cur, faceStrokes('happy'))).toBe(true)
  })

  it('does nothing, not even pop, when asked for the face it shows', () => {
    const model = new FaceModel('sleep')
    model.setFace('sleep')
    expect(model.morph).toBeNull()
    expect(model.popV).toBe(0)
  })

  it('pops on every change of face, swelling the frame for a moment', () => {
    vi.spyOn(Math, 'random').mockReturnValue(0.3)
    const still = new FaceModel('idle')
    const changed = new FaceModel('idle')
    changed.setFace('happy')
    expect(changed.popV).toBeCloseTo(0.9, 12)
    const now = performance.now()
    const a = still.step(0.05, now, null)
    const b = changed.step(0.05, now, null)
    expect(changed.pop).toBeGreaterThan(0)
    expect(b.scale - a.scale).toBeCloseTo(0.06 * changed.pop, 12)
  })

  it('morphs on from the half-way shape when the face changes mid-morph', () => {
    const model = new FaceModel('idle')
    const start = performance.now()
    model.setFace('happy')
    advanceTo(start + 190)
    model.step(0, performance.now(), null)
    const halfway = model.cur.map((s) => s.slice())
    model.setFace('worried')
    expect(strokesEqual(model.morph!.from, halfway)).toBe(true)
    expect(strokesEqual(model.morph!.from, faceStrokes('happy'))).toBe(false)
    expect(model.morph!.t0).toBe(start + 190)

    advanceTo(start + 190 + MORPH_MS)
    model.step(0, performance.now(), null)
    expect(strokesEqual(model.cur, faceStrokes('worried'))).toBe(true)
  })

  it('never changes the table strokes', () => {
    const before = faceStrokes('idle').map((s) => s.slice())
    const model = new FaceModel('idle')
    model.setFace('bars')
    advanceTo(performance.now() + 100)
    model.step(0.05, performance.now(), null)
    expect(strokesEqual(faceStrokes('idle'), before)).toBe(true)
  })
})

// The top and bottom of the left bar in a frame's first path.
function barEnds(d: string): [number, number] {
  const points = pathPoints(d)
  return [points[0]![1], points[31]![1]]
}

describe('blinks', () => {
  it('first blinks 1.5 to 4 s after construction, then every 2.6 to 6.2 s', () => {
    vi.spyOn(Math, 'random').mockReturnValue(0.5)
    const made = performance.now()
    const model = new FaceModel('bars')
    expect(model.nextBlink).toBe(made + 1500 + 0.5 * 2500)

    advanceTo(made + 2750)
    model.step(0.05, performance.now(), null)
    expect(model.blinkAt).toBeLessThan(0)

    advanceTo(made + 2751)
    model.step(0.05, performance.now(), null)
    expect(model.blinkAt).toBe(made + 2751)
    expect(model.nextBlink).toBe(made + 2751 + 2600 + 0.5 * 3600)
  })

  it('squashes the eyes for 150 ms, fully shut half-way', () => {
    vi.spyOn(Math, 'random').mockReturnValue(0)
    const model = new FaceModel('bars')
    const blinkAt = performance.now() + 1501
    advanceTo(blinkAt)
    expect(barEnds(model.step(0, performance.now(), null).d[0]!)).toEqual([100 - 20, 100 + 20])

    advanceTo(blinkAt + 75)
    // q = 1 - 0.88: the 40-unit bar shrinks to 4.8 units.
    expect(barEnds(model.step(0, performance.now(), null).d[0]!)).toEqual([97.6, 102.4])

    advanceTo(blinkAt + 150)
    expect(barEnds(model.step(0, performance.now(), null).d[0]!)).toEqual([80, 120])
  })

  it('lets a blink that began with the bars run on into the next face', () => {
    vi.spyOn(Math, 'random').mockReturnValue(0)
    const model = new FaceModel('bars')
    const blinkAt = performance.now() + 1501
    advanceTo(blinkAt)
    model.step(0, performance.now(), null)
    model.setFace('sleep')
    advanceTo(blinkAt + 75)
    const squashed = model.step(0, performance.now(), null)
    // The morph is under way; its points are squashed about the eye line.
    const ys = pathPoints(squashed.d[0]!).map(([, y]) => y)
    expect(Math.max(...ys.map((y) => Math.abs(y - 100)))).toBeLessThan(3)
  })

  it.each(['idle', 'happy', 'worried', 'sleep'] as const)('never blinks with the %s face', (face) => {
    const model = new FaceModel(face)
    for (let t = 0; t < 20_000; t += 100) {
      advanceTo(performance.now() + 100)
      model.step(0.05, performance.now(), null)
    }
    expect(model.blinkAt).toBe(-1_000_000_000)
  })
})

// Settles the springs: many steps with a fixed gaze.
function settle(model: FaceModel, gaze: readonly [number, number] | null, steps = 200) {
  let frame = model.step(0, performance.now(), gaze)
  for (let i = 0; i < steps; i++) {
    advanceTo(performance.now() + 100)
    frame = model.step(0.05, performance.now(), gaze)
  }
  return frame
}

describe('gaze', () => {
  // Where the eyes of a face settle for a gaze, as the shift of the first
  // point of the left eye's first stroke from its place at rest.
  function shift(face: Face, gaze: readonly [number, number] | null): [number, number] {
    vi.spyOn(Math, 'random').mockReturnValue(0.1)
    const model = new FaceModel(face)
    // Keep blinks out of the way.
    model.nextBlink = Infinity
    const [x, y] = pathPoints(settle(model, gaze).d[0]!)[0]!
    const [rx, ry] = point(faceStrokes(face)[0]!, 0)
    // `+ 0` folds -0 into 0.
    return [Number((x - 72 - rx).toFixed(1)) + 0, Number((y - 100 - ry).toFixed(1)) + 0]
  }

  it.each([
    { face: 'bars', gaze: [0.5, -0.5], expected: [1.5, -1.1] },
    { face: 'happy', gaze: [5, -5], expected: [3, -2.2] },
    { face: 'worried', gaze: [-1, 1], expected: [-3, 2.2] },
    { face: 'idle', gaze: [1, 1], expected: [0, 0] },
    { face: 'sleep', gaze: [-1, -1], expected: [0, 0] },
  ] as const)('$face with the gaze $gaze shifts the eyes by $expected', ({ face, gaze, expected }) => {
    expect(shift(face, gaze)).toEqual(expected)
  })

  it('moves the mouth with the gaze less than the eyes', () => {
    const model = new FaceModel('happy')
    const [x, y] = pathPoints(settle(model, [1, 1]).d[4]!)[0]!
    expect([x, y]).toEqual([100 + 1.8 - 8, 128 + 1.1 - 2])
  })

  it('glances about without a gaze, at random times', () => {
    const random = vi.spyOn(Math, 'random')
    const model = new FaceModel('happy')
    // Not straight ahead, then x and y, then the time of the next glance.
    random.mockReturnValueOnce(0.9).mockReturnValueOnce(1).mockReturnValueOnce(0).mockReturnValueOnce(0.5)
    const now = performance.now()
    model.step(0.05, now, null)
    expect(model.glance).toEqual([0.7, -0.3])
    expect(model.nextGlance).toBe(now + 1200 + 0.5 * 2800)

    random.mockReturnValue(0.2)
    model.step(0.05, now + 1000, null)
    expect(model.glance).toEqual([0.7, -0.3])
    model.step(0.05, now + 2601, null)
    expect(model.glance).toEqual([0, 0])
  })

  it('leaves the glance clock alone while a gaze is given', () => {
    const model = new FaceModel('bars')
    model.nextGlance = 123
    model.step(0.05, performance.now(), [0.2, 0.2])
    expect(model.nextGlance).toBe(123)
  })
})

describe('logo and mouth opacity', () => {
  it('starts the logo at 1 whatever the face and lets it fall away from idle', () => {
    const model = new FaceModel('happy')
    expect(model.logo).toBe(1)
    expect(settle(model, null, 40).logo).toBeLessThan(0.01)
  })

  it('keeps the logo up for idle, and brings the strokes back after a change', () => {
    const model = new FaceModel('idle')
    expect(settle(model, null, 40).logo).toBe(1)
    model.setFace('bars')
    expect(settle(model, null, 40).logo).toBeLessThan(0.01)
    model.setFace('idle')
    expect(settle(model, null, 40).logo).toBeGreaterThan(0.99)
  })

  it('shows the mouth only for happy and worried', () => {
    expect(new FaceModel('happy').mouth).toBe(1)
    expect(new FaceModel('worried').mouth).toBe(1)
    expect(new FaceModel('bars').mouth).toBe(0)
    const model = new FaceModel('happy')
    model.setFace('sleep')
    expect(settle(model, null, 40).mouthOp).toBeLessThan(0.01)
  })
})

describe('breathing, shake and hop', () => {
  function frames(face: Face, steps: number) {
    const model = new FaceModel(face)
    model.nextBlink = Infinity
    const out = []
    for (let i = 0; i < steps; i++) {
      advanceTo(performance.now() + 100)
      out.push(model.step(0.05, performance.now(), null))
    }
    return out.slice(steps / 2)
  }

  it('breathes by up to 1.2 %', () => {
    const scales = frames('sleep', 400).map((f) => f.scale)
    expect(Math.max(...scales)).toBeGreaterThan(1.011)
    expect(Math.min(...scales)).toBeLessThan(0.989)
    expect(Math.max(...scales)).toBeLessThanOrEqual(1.012)
  })

  it('trembles sideways when worried and hops upwards when happy', () => {
    const worried = frames('worried', 200)
    expect(Math.max(...worried.map((f) => Math.abs(f.dx)))).toBeGreaterThan(1.3)
    expect(worried.every((f) => f.dy === 0)).toBe(true)
    const happy = frames('happy', 200)
    expect(Math.min(...happy.map((f) => f.dy))).toBeLessThan(-4.5)
    expect(happy.every((f) => f.dy <= 0 && f.dx === 0)).toBe(true)
  })
})

describe('under reduced motion', () => {
  let reduce = true

  async function loadModel(): Promise<typeof FaceModel> {
    vi.resetModules()
    window.matchMedia = ((query: string) => ({
      media: query,
      get matches() {
        return query === '(prefers-reduced-motion: reduce)' && reduce
      },
    })) as unknown as typeof window.matchMedia
    return (await import('../../../frontend/pet/face-model')).FaceModel
  }

  afterEach(() => {
    reduce = true
    delete (window as { matchMedia?: unknown }).matchMedia
  })

  it('changes faces at once and jumps the opacities, but still pops', async () => {
    const Model = await loadModel()
    const model = new Model('happy')
    model.setFace('idle')
    expect(model.morph).toBeNull()
    expect(strokesEqual(model.cur, faceStrokes('idle'))).toBe(true)
    const frame = model.step(0.05, performance.now(), null)
    expect(frame.logo).toBe(1)
    expect(frame.mouthOp).toBe(0)
    expect(frame.scale).toBeCloseTo(1 + 0.06 * model.pop, 12)
    expect(model.pop).toBeGreaterThan(0)
  })

  it('neither blinks, looks, breathes, shakes nor hops', async () => {
    const Model = await loadModel()
    for (const face of ['bars', 'worried', 'happy'] as const) {
      const model = new Model(face)
      const seen = settle(model, [1, 1], 100)
      expect(model.blinkAt).toBe(-1_000_000_000)
      expect([seen.scale, seen.dx, seen.dy]).toEqual([1 + 0.06 * model.pop, 0, 0])
      expect(Math.abs(model.pop)).toBeLessThan(1e-6)
      expect(pathPoints(seen.d[0]!)[0]).toEqual([72 + point(faceStrokes(face)[0]!, 0)[0], 100 + point(faceStrokes(face)[0]!, 0)[1]])
    }
  })

  it('reads the setting live', async () => {
    const Model = await loadModel()
    reduce = false
    const model = new Model('idle')
    model.setFace('happy')
    expect(model.morph).not.toBeNull()
    reduce = true
    model.setFace('sleep')
    expect(model.morph).toBeNull()
  })
})
