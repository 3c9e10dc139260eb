// Draws the popover's orb with WebGL 1. Without a context, or when the shaders
// fail, `ok` is false and the pet paints a plain disc instead.

import { appLog } from '../core/log'
import { hexToRgb } from './hex-to-rgb'
import { orbFragmentShader, orbVertexShader } from './orb-shaders'

export interface OrbColours {
  color1?: string
  color2?: string
}

const DEFAULT_COLOR1 = '#7fd14a'
const DEFAULT_COLOR2 = '#0e8a4a'

const UNIFORMS = [
  'uTime',
  'uColor1',
  'uColor2',
  'uSphereRadius',
  'uEdgeFade',
  'uFractalScale',
  'uFractalMult',
  'uGlowIntensity',
  'uFractalWarpSpeed',
  'uSphereSpin',
  'uAberration',
  'uParticleDensity',
  'uRo',
  'uFwd',
  'uRight',
  'uUp',
  'uTanHalf',
] as const

type UniformName = (typeof UNIFORMS)[number]

const CONSTANTS: Partial<Record<UniformName, number>> = {
  uSphereRadius: 2.655,
  uEdgeFade: 0.381,
  uFractalScale: 0.7602,
  uFractalMult: 2.196,
  uGlowIntensity: 0.0085,
  uFractalWarpSpeed: 0.0262,
  uAberration: 0.45,
  uParticleDensity: 0.021,
  // A vertical field of view of 45 degrees.
  uTanHalf: Math.tan((45 * Math.PI) / 360),
}

const CAMERA_DISTANCE = 8
// A frame after a long pause moves the orb on by no more than this.
const MAX_STEP_S = 0.1

function compile(gl: WebGLRenderingContext, type: number, source: string, stage: 'vert' | 'frag'): WebGLShader | null {
  const shader = gl.createShader(type)
  if (!shader) {
    appLog(`orb shader failed (${stage}): ${gl.getError()}`)
    return null
  }
  gl.shaderSource(shader, source)
  gl.compileShader(shader)
  if (gl.getShaderParameter(shader, gl.COMPILE_STATUS)) return shader
  const log = gl.getShaderInfoLog(shader)
  appLog(`orb shader failed (${stage}): ${log || gl.getError()}`)
  return null
}

function requestContext(canvas: HTMLCanvasElement): WebGLRenderingContext | null {
  try {
    return canvas.getContext('webgl', { alpha: true, premultipliedAlpha: true, antialias: false })
  } catch {
    return null
  }
}

export class OrbRenderer {
  canvas: HTMLCanvasElement
  gl: WebGLRenderingContext | null = null
  u = new Map<UniformName, WebGLUniformLocation | null>()
  busy = 0
  busyTarget = 0
  orbit = 0
  spin = 0
  lastT = 0
  ok = false

  constructor(canvas: HTMLCanvasElement, options: OrbColours = {}) {
    this.canvas = canvas
    const gl = requestContext(canvas)
    if (!gl) return
    this.gl = gl
    this.ok = this.setUp(gl, options)
  }

  private setUp(gl: WebGLRenderingContext, options: OrbColours): boolean {
    const vert = compile(gl, gl.VERTEX_SHADER, orbVertexShader, 'vert')
    if (!vert) return false
    const frag = compile(gl, gl.FRAGMENT_SHADER, orbFragmentShader, 'frag')
    if (!frag) return false
    const program = gl.createProgram()
    if (!program) {
      appLog(`orb link failed: ${gl.getError()}`)
      return false
    }
    gl.attachShader(program, vert)
    gl.attachShader(program, frag)
    gl.linkProgram(program)
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
      appLog(`orb link failed: ${gl.getProgramInfoLog(program) ?? ''}`)
      return false
    }
    appLog('orb: webgl ok')
    gl.useProgram(program)

    // One quad over the whole canvas, drawn as a strip of four corners.
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer())
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW)
    const aPos = gl.getAttribLocation(program, 'aPos')
    gl.enableVertexAttribArray(aPos)
    gl.vertexAttribPointer(aPos, 2, gl.FLOAT, false, 0, 0)

    for (const name of UNIFORMS) this.u.set(name, gl.getUniformLocation(program, name))
    for (const [name, value] of Object.entries(CONSTANTS) as [UniformName, number][]) {
      gl.uniform1f(this.u.get(name) ?? null, value)
    }
    this.setColors(options.color1 ?? DEFAULT_COLOR1, options.color2 ?? DEFAULT_COLOR2)
    gl.disable(gl.DEPTH_TEST)
    gl.clearColor(0, 0, 0, 0)
    return true
  }

  setColors(color1: string, color2: string): void {
    const gl = this.gl
    if (!gl) return
    gl.uniform3fv(this.u.get('uColor1') ?? null, hexToRgb(color1))
    gl.uniform3fv(this.u.get('uColor2') ?? null, hexToRgb(color2))
  }

  setBusy(busy: boolean): void {
    this.busyTarget = busy ? 1 : 0
  }

  // t in seconds since the pet's loop began.
  render(t: number): void {
    const gl = this.gl
    if (!gl) return
    const dt = this.lastT > 0 ? Math.max(0, Math.min(MAX_STEP_S, t - this.lastT)) : 0
    this.lastT = t

    this.busy += (this.busyTarget - this.busy) * Math.min(1, 3 * dt)
    // One turn in 40 s at rest, 6.5 times as fast when fully busy.
    this.orbit += ((2 * Math.PI) / 40) * dt * (1 + 5.5 * this.busy)
    this.spin += -0.65 * dt * (1 + 2.5 * this.busy)

    const ro = [CAMERA_DISTANCE * Math.sin(this.orbit), 0, CAMERA_DISTANCE * Math.cos(this.orbit)] as const
    const fwd = [-ro[0] / CAMERA_DISTANCE, -ro[1] / CAMERA_DISTANCE, -ro[2] / CAMERA_DISTANCE] as const
    const right = [fwd[2], 0, -fwd[0]] as const

    gl.viewport(0, 0, this.canvas.width, this.canvas.height)
    gl.clear(gl.COLOR_BUFFER_BIT)
    gl.uniform1f(this.u.get('uTime') ?? null, t)
    gl.uniform1f(this.u.get('uSphereSpin') ?? null, this.spin)
    gl.uniform3f(this.u.get('uRo') ?? null, ro[0], ro[1], ro[2])
    gl.uniform3f(this.u.get('uFwd') ?? null, fwd[0], fwd[1], fwd[2])
    gl.uniform3f(this.u.get('uRight') ?? null, right[0], right[1], right[2])
    gl.uniform3f(this.u.get('uUp') ?? null, 0, 1, 0)
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4)
  }

  // The GPU objects go with the context; nothing is released one by one.
  destroy(): void {
    this.gl = null
  }
}
