// Where the face model's eyes look: a given target or, without one, random
// glances; followed by a pair of springs.

import type { Face } from './face'
import { clamp } from './clamp'

export type Gaze = readonly [number, number]

export interface GazeState {
  x: number
  y: number
  vx: number
  vy: number
}

// The ring-and-cross eyes and the sleeping lines would look odd wandering off.
export function faceLooksAbout(face: Face): boolean {
  return face !== 'sleep' && face !== 'idle'
}

export function clampGaze(gaze: Gaze): Gaze {
  return [clamp(gaze[0], -1, 1), clamp(gaze[1], -1, 1)]
}

// Half the glances look straight ahead.
export function drawGlance(random: () => number): Gaze {
  if (random() < 0.5) return [0, 0]
  const x = -0.7 + 1.4 * random()
  const y = -0.3 + 0.6 * random()
  return [x, y]
}

export function nextGlanceAfter(now: number, random: () => number): number {
  return now + 1200 + random() * 2800
}

// Semi-implicit: velocity first, then position with the new velocity.
export function stepGaze(state: GazeState, u: number, v: number, dt: number, reduced: boolean): void {
  if (reduced) {
    state.x = u
    state.y = v
    state.vx = 0
    state.vy = 0
    return
  }
  state.vx += (260 * (u - state.x) - 26 * state.vx) * dt
  state.x += state.vx * dt
  state.vy += (260 * (v - state.y) - 26 * state.vy) * dt
  state.y += state.vy * dt
}
