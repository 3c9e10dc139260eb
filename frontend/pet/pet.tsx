// The pet as the popover shows it: the orb, two eyes over it that follow the
// pointer and change with the mood, and the logo mark in place of the eyes
// for 4 s of every 12 s while idle.

import { useEffect, useRef, useState, type CSSProperties, type ReactElement } from 'react'
import type { Face } from './face'
import type { Gaze } from './gaze'
import { logoPhase } from './logo-phase'
import { logoBox, logoCross, logoRing } from './logo-mark'
import { faceOf, type Mood } from './mood'
import { OrbRenderer } from './orb-renderer'
import { gazeFromPointer } from './pointer-state'
import './orb.css'

export interface PetProps {
  mood: Mood
  busy?: boolean
  size?: number
  onBoop?: () => void
  className?: string
  style?: CSSProperties
}

const MAX_PIXEL_RATIO = 2

export function petClassName(face: Face, busy: boolean, gl: boolean, free: boolean, logo: boolean, extra?: string): string {
  const logoShown = logo && face === 'idle'
  return [
    'orb',
    `face-${busy && face === 'idle' ? 'busy' : face}`,
    gl ? '' : 'no-gl',
    free && face !== 'sleep' && !logoShown ? 'wander' : '',
    logoShown ? 'logo-phase' : '',
    extra ?? '',
  ]
    .filter((name) => name !== '')
    .join(' ')
}

function eyesTransform(gaze: Gaze | null): string {
  if (!gaze) return ''
  return `translate(${(gaze[0] * 9).toFixed(1)}%, ${(gaze[1] * 6).toFixed(1)}%)`
}

export function Pet({ mood, busy = false, size = 40, onBoop, className, style }: PetProps): ReactElement {
  const face = faceOf(mood)
  const [gl, setGl] = useState(true)
  const [free, setFree] = useState(true)
  const [logo, setLogo] = useState(false)

  const rootRef = useRef<HTMLDivElement>(null)
  const canvasRef = useRef<HTMLCanvasElement>(null)
  const eyesRef = useRef<HTMLDivElement>(null)
  const rendererRef = useRef<OrbRenderer | null>(null)
  // Read by the frame loop, so a new face does not restart it.
  const faceRef = useRef(face)
  const busyRef = useRef(busy)

  useEffect(() => {
    faceRef.current = face
  }, [face])

  useEffect(() => {
    busyRef.current = busy
    rendererRef.current?.setBusy(busy)
  }, [busy])

  useEffect(() => {
    const root = rootRef.current
    const canvas = canvasRef.current
    const eyes = eyesRef.current
    if (!root || !canvas || !eyes) return undefined

    const scale = Math.min(MAX_PIXEL_RATIO, window.devicePixelRatio || 1)
    canvas.width = Math.round(size * scale)
    canvas.height = Math.round(size * scale)

    const renderer = new OrbRenderer(canvas)
    rendererRef.current = renderer
    renderer.setBusy(busyRef.current)
    setGl(renderer.ok)

    const start = performance.now()
    let eyesFree = true
    let inLogoPhase = false
    let transform = ''
    let frame = 0

    const onFrame = (e: number): void => {
      frame = requestAnimationFrame(onFrame)
      // Not displayed: keep the loop, skip the work.
      if (root.offsetWidth === 0) return
      if (renderer.ok) renderer.render((e - start) / 1000)

      const phase = logoPhase(e)
      if (phase !== inLogoPhase) {
        inLogoPhase = phase
        setLogo(phase)
      }

      const gaze = phase && faceRef.current === 'idle' ? null : gazeFromPointer(root.getBoundingClientRect(), e)
      if ((gaze === null) !== eyesFree) {
        eyesFree = gaze === null
        setFree(eyesFree)
      }

      const next = eyesTransform(gaze)
      if (next !== transform) {
        transform = next
        eyes.style.transform = next
      }
    }
    frame = requestAnimationFrame(onFrame)

    return () => {
      cancelAnimationFrame(frame)
      renderer.destroy()
      rendererRef.current = null
    }
  }, [size])

  return (
    <div
      ref={rootRef}
      className={petClassName(face, busy, gl, free, logo, className)}
      style={{ width: size, height: size, ...style }}
      aria-label="Fenik"
      role={onBoop ? 'button' : undefined}
      onClick={onBoop}
    >
      <canvas ref={canvasRef} />
      <div ref={eyesRef} className="orb-eyes">
        <i className="l" />
        <i className="r" />
      </div>
      <svg
        className="orb-logo"
        viewBox={`${logoBox.x} ${logoBox.y} ${logoBox.width} ${logoBox.height}`}
        aria-hidden="true"
      >
        <path d={logoRing} fill="#fff" fillRule="evenodd" />
        <path d={logoCross} fill="#fff" />
      </svg>
    </div>
  )
}
