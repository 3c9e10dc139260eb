// A development page for the pet, not shipped: every face at design size and
// at tray size, morphs between faces, the logo mark, and the orb in its moods.
// The end-to-end tests drive it through `window.petHarness`.

import type { PlatformBridge } from '@platform/bridge'
import { createRoot } from 'react-dom/client'
import { faces, type Face } from '../../frontend/pet/face'
import type { Mood } from '../../frontend/pet/mood'
import { paintFace } from '../../frontend/pet/paint-face'
import { Pet } from '../../frontend/pet/pet'
import { TRAY_HEIGHT, TRAY_WIDTH, TrayAnimator } from '../../frontend/pet/tray-animator'
import { buildFrame, type FrameParams } from './frames'
import './harness'

function trayAlpha(params: FrameParams): number[] {
  const canvas = document.createElement('canvas')
  canvas.width = TRAY_WIDTH
  canvas.height = TRAY_HEIGHT
  const ctx = canvas.getContext('2d', { willReadFrequently: true })
  if (!ctx) throw new Error('no 2-D context')
  paintFace(ctx, buildFrame(params), TRAY_WIDTH, TRAY_HEIGHT)
  const data = ctx.getImageData(0, 0, TRAY_WIDTH, TRAY_HEIGHT).data
  const alpha: number[] = []
  for (let i = 3; i < data.length; i += 4) alpha.push(data[i]!)
  return alpha
}

async function runTray(from: number, ticks: number, payload: unknown): Promise<number[]> {
  const bridge: PlatformBridge = { version: 1, dispatch: () => undefined }
  window.__PLATFORM_BRIDGE__ = bridge
  const sentAt: number[] = []
  const realNow = performance.now.bind(performance)
  let clock = from
  performance.now = () => clock
  try {
    const animator = new TrayAnimator()
    await animator.start()
    for (let i = 0; i < ticks; i++) {
      clock += 100
      const last = animator.last
      bridge.dispatch('tray:tick', payload)
      if (animator.last !== last) sentAt.push(clock)
      while (animator.inflight) await new Promise((resolve) => setTimeout(resolve, 1))
    }
    animator.stop()
    return sentAt
  } finally {
    performance.now = realNow
  }
}

function FrameCanvas({ params, width, height, zoom = 1, label }: { params: FrameParams; width: number; height: number; zoom?: number; label: string }) {
  return (
    <figure>
      <canvas
        width={width}
        height={height}
        style={{ width: width * zoom, height: height * zoom }}
        ref={(canvas) => {
          const ctx = canvas?.getContext('2d')
          if (ctx) paintFace(ctx, buildFrame(params), width, height, '#1b2a1f')
        }}
      />
      <figcaption>{label}</figcaption>
    </figure>
  )
}

const MORPHS: [Face, Face][] = [
  ['bars', 'idle'],
  ['idle', 'happy'],
  ['happy', 'worried'],
  ['worried', 'sleep'],
]
const MORPH_STEPS = [0, 0.2, 0.4, 0.6, 0.78, 1]

const MOODS: { mood: Mood; size: number; busy?: boolean }[] = [
  { mood: 'idle', size: 130 },
  { mood: 'alert', size: 84, busy: true },
  { mood: 'happy', size: 84 },
  { mood: 'worried', size: 84 },
  { mood: 'sleep', size: 64 },
]

// Sections to show, from "?only=…": tests load only what they need, since
// every orb renders at every animation frame.
type Section = 'faces' | 'morphs' | 'orbs'
const only = new URLSearchParams(window.location.search).get('only')
const shown = (section: Section): boolean => only === null || only.split(',').includes(section)

function Faces() {
  return (
    <>
      <h2>Faces</h2>
      <div className="row">
        {faces.map((face) => (
          <FrameCanvas key={face} params={{ face }} width={168} height={168} label={face} />
        ))}
        <FrameCanvas params={{ face: 'idle', logo: 1 }} width={168} height={168} label="logo" />
        <FrameCanvas params={{ face: 'idle', logo: 0.5 }} width={168} height={168} label="logo half" />
      </div>
      <h2>Tray size (40 by 36, shown four times)</h2>
      <div className="row">
        {faces.map((face) => (
          <FrameCanvas key={face} params={{ face }} width={TRAY_WIDTH} height={TRAY_HEIGHT} zoom={4} label={face} />
        ))}
        <FrameCanvas params={{ face: 'idle', logo: 1 }} width={TRAY_WIDTH} height={TRAY_HEIGHT} zoom={4} label="logo" />
        <FrameCanvas params={{ face: 'bars', blink: 1 }} width={TRAY_WIDTH} height={TRAY_HEIGHT} zoom={4} label="bars blinking" />
        <FrameCanvas params={{ face: 'happy', hx: 3, hy: 2.2 }} width={TRAY_WIDTH} height={TRAY_HEIGHT} zoom={4} label="happy looking" />
      </div>
    </>
  )
}

function Morphs() {
  return (
    <>
      <h2>Morphs</h2>
      {MORPHS.map(([from, to]) => (
        <div className="row" key={`${from}-${to}`}>
          {MORPH_STEPS.map((k) => (
            <FrameCanvas key={k} params={{ from, face: to, k }} width={96} height={96} label={`${from} → ${to} ${k}`} />
          ))}
        </div>
      ))}
    </>
  )
}

function Orbs() {
  return (
    <>
      <h2>Orb</h2>
      <div className="row orbs">
        {MOODS.map(({ mood, size, busy }) => (
          <figure key={mood}>
            <Pet mood={mood} size={size} busy={busy ?? false} onBoop={() => undefined} />
            <figcaption>
              {mood}
              {busy ? ' (busy)' : ''}
            </figcaption>
          </figure>
        ))}
      </div>
    </>
  )
}

function DevPage() {
  return (
    <main>
      {shown('faces') && <Faces />}
      {shown('morphs') && <Morphs />}
      {shown('orbs') && <Orbs />}
    </main>
  )
}

const style = document.createElement('style')
style.textContent = `
  body { font: 12px system-ui, sans-serif; margin: 12px; background: #eef1ee; color: #1b2a1f; }
  h2 { font-size: 13px; margin: 14px 0 6px; }
  .row { display: flex; flex-wrap: wrap; gap: 10px; align-items: center; }
  figure { margin: 0; display: flex; flex-direction: column; align-items: center; gap: 4px; }
  figure canvas { image-rendering: pixelated; background: #fff; }
  .orbs { background: #0d0f0c; padding: 12px; color: #f4f6f7; border-radius: 8px; }
  .orbs canvas { background: none; image-rendering: auto; }
`
document.head.append(style)

window.petHarness = { trayAlpha, runTray }
const container = document.getElementById('root')
if (container) createRoot(container).render(<DevPage />)
