// The tray animator in a page that believes it runs inside the shell: the
// shell's answers come at once from a stand-in `fetch`, and the animator's
// clock moves 100 ms a tick, as the shell's ticks do.

import type { PlatformBridge } from '@platform/bridge'
import { invoke } from '@platform/core'
import { alphaEqual } from '../../../frontend/pet/alpha-equal'
import { FaceModel } from '../../../frontend/pet/face-model'
import { paintFace } from '../../../frontend/pet/paint-face'
import { TRAY_HEIGHT, TRAY_WIDTH, TrayAnimator } from '../../../frontend/pet/tray-animator'

export interface TickBench {
  setUp: () => Promise<void>
  // Runs `ticks` ticks and returns how long each call of `tick` took, in ms.
  run: (ticks: number) => Promise<number[]>
  framesSent: () => number
  // The same work taken apart: per-call times of each part, in ms.
  parts: (ticks: number) => Record<string, number[]>
}

declare global {
  interface Window {
    tickBench: TickBench
  }
}

const realNow = performance.now.bind(performance)
let clock = 0
let animator: TrayAnimator | null = null
let frames = 0

const PAYLOAD = { cursor: [812.5, 14], tray: [700, 0, 22, 12] }

// A task boundary between ticks, as between two events from the shell, so
// that the answer to a frame call settles before the next tick.
const channel = new MessageChannel()
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    channel.port1.onmessage = () => resolve()
    channel.port2.postMessage(null)
  })
}

async function setUp(): Promise<void> {
  const bridge: PlatformBridge = { version: 1, dispatch: () => undefined }
  window.__PLATFORM_BRIDGE__ = bridge
  window.fetch = async (input) => {
    if (String(input).endsWith('/set_tray_frame')) frames++
    return new Response('null', { status: 200 })
  }
  performance.now = () => clock
  animator = new TrayAnimator()
  await animator.start()
}

async function run(ticks: number): Promise<number[]> {
  const times: number[] = []
  for (let i = 0; i < ticks; i++) {
    clock += 100
    // The cursor moves now and then, so the eyes follow it or glance about.
    PAYLOAD.cursor[0] = 812.5 + ((i / 37) | 0) % 5
    const start = realNow()
    animator!.tick(PAYLOAD)
    times.push(realNow() - start)
    await nextTask()
  }
  return times
}

function parts(ticks: number): Record<string, number[]> {
  const canvas = document.createElement('canvas')
  canvas.width = TRAY_WIDTH
  canvas.height = TRAY_HEIGHT
  const ctx = canvas.getContext('2d', { willReadFrequently: true })!
  // The idle face, which shows the logo mark: the dearer of the two to paint.
  const model = new FaceModel('idle')
  const out: Record<string, number[]> = { step: [], paint: [], readBack: [], compare: [], send: [] }
  let last = ctx.getImageData(0, 0, TRAY_WIDTH, TRAY_HEIGHT).data
  for (let i = 0; i < ticks; i++) {
    clock += 100
    let t = realNow()
    const frame = model.step(0.05, clock, null)
    out.step!.push(realNow() - t)
    t = realNow()
    paintFace(ctx, frame, TRAY_WIDTH, TRAY_HEIGHT)
    out.paint!.push(realNow() - t)
    t = realNow()
    const pixels = ctx.getImageData(0, 0, TRAY_WIDTH, TRAY_HEIGHT).data
    out.readBack!.push(realNow() - t)
    t = realNow()
    // The worst case: equal frames are compared to the end.
    alphaEqual(last, last.slice())
    out.compare!.push(realNow() - t)
    t = realNow()
    void invoke('set_tray_frame', pixels.slice(), { headers: { 'x-w': '40', 'x-h': '36' } })
    out.send!.push(realNow() - t)
    last = pixels
  }
  return out
}

window.tickBench = { setUp, run, framesSent: () => frames, parts }
