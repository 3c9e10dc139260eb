// Animates the menu-bar icon: every "tray:tick" steps the face model, paints
// a 40 by 36 frame and hands it to the shell when its alpha changed.

import { invoke } from '@platform/core'
import { listen, type UnlistenFn } from '@platform/event'
import { invokeIfShell, isShell } from '../core/bridge'
import { alphaEqual } from './alpha-equal'
import type { Face } from './face'
import { FaceModel } from './face-model'
import type { Gaze } from './gaze'
import { logoPhase } from './logo-phase'
import { paintFace } from './paint-face'
import { gazeTowards, POINTER_REST_MS } from './pointer-gaze'
import type { TrayTick } from './tray-tick'

export const TRAY_WIDTH = 40
export const TRAY_HEIGHT = 36

// Ticks come every 100 ms; the model steps at most 50 ms of its own time per
// tick, which keeps its springs stable and halves their pace.
const MAX_STEP_S = 0.05

const FRAME_HEADERS = { 'x-w': String(TRAY_WIDTH), 'x-h': String(TRAY_HEIGHT) }

function finiteNumbers(values: readonly (number | null)[] | null | undefined, count: number): values is readonly number[] {
  if (!Array.isArray(values) || values.length !== count) return false
  return values.every((value) => typeof value === 'number' && Number.isFinite(value))
}

function createTrayContext(): CanvasRenderingContext2D | null {
  const canvas = document.createElement('canvas')
  canvas.width = TRAY_WIDTH
  canvas.height = TRAY_HEIGHT
  // Read back ten times a second: keep the pixels where reading them is cheap.
  return canvas.getContext('2d', { willReadFrequently: true })
}

export class TrayAnimator {
  model = new FaceModel('idle')
  ctx: CanvasRenderingContext2D | null = null
  last: Uint8ClampedArray | null = null
  lastT = performance.now()
  title = ''
  unlisten: UnlistenFn | null = null
  inflight = false
  cursor = { x: -1, y: -1, t: 0 }
  face: Face = 'idle'
  // Nothing in the icon shows it; the orb in the popover does.
  busy = false
  // From start to stop, including the wait for the shell to take the
  // subscription (it may deliver ticks before it answers).
  private started = false
  // Bumped by every start and stop. A handler whose start is no longer the
  // latest belongs to a subscription that a stop has ended or will end as
  // soon as the shell answers; its ticks are ignored.
  private generation = 0

  async start(): Promise<void> {
    if (!isShell() || this.started) return
    this.started = true
    const generation = ++this.generation
    this.ctx = createTrayContext()
    this.lastT = performance.now()
    let unlisten: UnlistenFn
    try {
      unlisten = await listen<TrayTick>('tray:tick', (event) => {
        if (generation === this.generation) this.tick(event.payload)
      })
    } catch (err) {
      if (generation === this.generation) {
        this.started = false
        this.ctx = null
      }
      throw err
    }
    if (generation === this.generation) this.unlisten = unlisten
    else unlisten()
  }

  stop(): void {
    this.generation++
    this.started = false
    this.unlisten?.()
    this.unlisten = null
  }

  setFace(face: Face): void {
    this.face = face
  }

  setBusy(busy: boolean): void {
    this.busy = busy
  }

  async setTitle(title: string): Promise<void> {
    if (title === this.title) return
    this.title = title
    try {
      await invokeIfShell('set_tray_title', { title })
    } catch (err) {
      // Counted as sent: the same title is not tried again.
      console.warn('set_tray_title', err)
    }
  }

  gaze(tick: TrayTick | null | undefined, now: number): Gaze | null {
    const cursor = tick?.cursor
    const tray = tick?.tray
    if (!finiteNumbers(cursor, 2) || !finiteNumbers(tray, 4)) return null
    const [x, y] = cursor as readonly [number, number]
    if (x !== this.cursor.x || y !== this.cursor.y) {
      this.cursor.x = x
      this.cursor.y = y
      this.cursor.t = now
    }
    if (now - this.cursor.t >= POINTER_REST_MS) return null
    const [left, top, width, height] = tray as readonly [number, number, number, number]
    return gazeTowards(x, y, left, top, width, height)
  }

  tick(payload: TrayTick | null | undefined): void {
    const ctx = this.ctx
    if (!ctx || !this.started) return
    const now = performance.now()
    const dt = Math.min(MAX_STEP_S, (now - this.lastT) / 1000)
    this.lastT = now

    this.model.setFace(this.face === 'idle' ? (logoPhase(now) ? 'bars' : 'idle') : this.face)
    const frame = this.model.step(dt, now, this.gaze(payload, now))
    paintFace(ctx, frame, TRAY_WIDTH, TRAY_HEIGHT, '#000')
    const pixels = ctx.getImageData(0, 0, TRAY_WIDTH, TRAY_HEIGHT).data

    if (this.last && alphaEqual(this.last, pixels)) return
    // Dropped, not queued: a later tick sends a newer picture.
    if (this.inflight) return
    // getImageData hands back a fresh array each time: kept as it is.
    this.send(pixels)
  }

  private send(frame: Uint8ClampedArray): void {
    // A frame that fails still counts as sent, so it is not retried until the
    // picture changes.
    this.last = frame
    this.inflight = true
    invoke('set_tray_frame', frame, { headers: FRAME_HEADERS })
      .catch((err: unknown) => console.warn('set_tray_frame', err))
      .finally(() => {
        this.inflight = false
      })
  }

  // Shared with the popover's orb, which shows its mark in the opposite phase.
  logoPhase(ms: number): boolean {
    return logoPhase(ms)
  }

  alphaEqual(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
    return alphaEqual(a, b)
  }
}

export const trayAnimator = new TrayAnimator()
