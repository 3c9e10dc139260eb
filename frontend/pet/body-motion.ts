// The face's whole-body motion: breathing, the worried tremble and the happy
// hop, as functions of the model's own time τ in seconds.

import type { Face } from './face'

export function breathing(face: Face, tau: number): number {
  const omega = face === 'sleep' ? 1.1 : 2
  return 0.012 * Math.sin(omega * tau)
}

export function shakeOffset(shake: number, tau: number): number {
  return 1.4 * shake * Math.sin(42 * tau)
}

// Negative: the face only ever moves up.
export function hopOffset(hop: number, tau: number): number {
  return -5 * hop * Math.abs(Math.sin(1.6 * Math.PI * tau))
}

// How strongly the face shakes or hops eases towards its target at a rate
// that does not depend on the size of the time slice.
export function easeTowards(value: number, target: number, dt: number): number {
  return value + (target - value) * (1 - Math.exp(-8 * dt))
}
