// What the development page offers the end-to-end tests on `window`.

import type { FrameParams } from './frames'

export interface PetHarness {
  // The alpha channel of a frame painted on a 40 by 36 canvas.
  trayAlpha: (params: FrameParams) => number[]
  // Runs a tray animator as if inside the shell, on a clock of its own that
  // starts at `from` and moves 100 ms a tick; the test answers the shell's
  // commands. Each frame call settles before the next tick. Resolves with the
  // clock time of each frame sent.
  runTray: (from: number, ticks: number, payload: unknown) => Promise<number[]>
}

declare global {
  interface Window {
    petHarness: PetHarness
  }
}
