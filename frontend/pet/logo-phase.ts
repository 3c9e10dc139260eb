// The first 4 s of every 12 s of the page clock. The menu-bar icon shows the
// bar-eyed face then and the mark otherwise; the orb does the opposite, so an
// idle pet shows its mark in one place at a time.

const CYCLE_S = 12
const PHASE_S = 4

export function logoPhase(ms: number): boolean {
  const seconds = ((ms / 1000) % CYCLE_S + CYCLE_S) % CYCLE_S
  return seconds < PHASE_S
}
