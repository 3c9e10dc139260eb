import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { hexToRgb } from '../../../frontend/pet/hex-to-rgb'
import { OrbRenderer } from '../../../frontend/pet/orb-renderer'
import { gazeFromPointer, pointerState, recordPointer } from '../../../frontend/pet/pointer-state'

// A WebGL context that records what the renderer asks of it. Shaders compile
// and link unless told otherwise.
interface GlOptions {
  // Shader types that fail to compile, with their info logs.
  compile?: Record<number, string | null>
  // The program's info log when it fails to link.
  link?: string | null
  error?: number
}

function fakeGl(options: GlOptions = {}) {
  const uniforms = new Map<string, unknown>()
  const calls: string[] = []
  const gl = {
    VERTEX_SHADER: 1,
    FRAGMENT_SHADER: 2,
    COMPILE_STATUS: 3,
    LINK_STATUS: 4,
    ARRAY_BUFFER: 5,
    STATIC_DRAW: 6,
    FLOAT: 7,
    DEPTH_TEST: 8,
    COLOR_BUFFER_BIT: 9,
    TRIANGLE_STRIP: 10,
    createShader: (type: number) => ({ type }),
    shaderSource: () => undefined,
    compileShader: () => undefined,
    getShaderParameter: (shader: { type: number }) => !(options.compile && shader.type in options.compile),
    getShaderInfoLog: (shader: { type: number }) => options.compile?.[shader.type] ?? '',
    getError: () => options.error ?? 0,
    createProgram: () => ({}),
    attachShader: () => undefined,
    linkProgram: () => undefined,
    getProgramParameter: () => options.link === undefined,
    getProgramInfoLog: () => options.link ?? '',
    useProgram: () => calls.push('useProgram'),
    bindBuffer: () => undefined,
    createBuffer: () => ({}),
    bufferData: () => undefined,
    getAttribLocation: () => 0,
    enableVertexAttribArray: () => undefined,
    vertexAttribPointer: () => undefined,
    getUniformLocation: (_program: unknown, name: string) => name,
    uniform1f: (name: string, value: number) => uniforms.set(name, value),
    uniform3f: (name: string, x: number, y: number, z: number) => uniforms.set(name, [x, y, z]),
    uniform3fv: (name: string, value: number[]) => uniforms.set(name, [...value]),
    disable: () => undefined,
    clearColor: () => undefined,
    viewport: (...args: number[]) => calls.push(`viewport ${args.join(' ')}`),
    clear: () => undefined,
    drawArrays: (_mode: number, first: number, count: number) => calls.push(`draw ${first} ${count}`),
  }
  return { gl, uniforms, calls }
}

function canvasWith(gl: unknown, size = 168): { canvas: HTMLCanvasElement; requested: unknown[][] } {
  const canvas = document.createElement('canvas')
  canvas.width = size
  canvas.height = size
  const requested: unknown[][] = []
  canvas.getContext = ((...args: unknown[]) => {
    requested.push(args)
    return gl
  }) as HTMLCanvasElement['getContext']
  return { canvas, requested }
}

let logged: string[]

beforeEach(() => {
  logged = []
  vi.spyOn(console, 'log').mockImplementation((_prefix, line) => {
    logged.push(String(line))
  })
})

afterEach(() => {
  vi.restoreAllMocks()
})

describe('hexToRgb', () => {
  it.each([
    ['#7fd14a', [127 / 255, 209 / 255, 74 / 255]],
    ['#0E8A4A', [14 / 255, 138 / 255, 74 / 255]],
    ['#000000', [0, 0, 0]],
  ])('%s', (hex, rgb) => {
    expect(hexToRgb(hex)).toEqual(rgb)
  })

  it('refuses anything but a hash and six hex digits', () => {
    expect(() => hexToRgb('#fff')).toThrow('#fff')
  })
})

describe('OrbRenderer', () => {
  it('asks for WebGL 1 with alpha, premultiplied and without antialiasing', () => {
    const { gl } = fakeGl()
    const { canvas, requested } = canvasWith(gl)
    new OrbRenderer(canvas)
    expect(requested).toEqual([['webgl', { alpha: true, premultipliedAlpha: true, antialias: false }]])
  })

  it('sets up, logs once and sets the constants and colours', () => {
    const { gl, uniforms } = fakeGl()
    const orb = new OrbRenderer(canvasWith(gl).canvas)
    expect(orb.ok).toBe(true)
    expect(logged).toEqual(['orb: webgl ok'])
    expect(uniforms.get('uSphereRadius')).toBe(2.655)
    expect(uniforms.get('uParticleDensity')).toBe(0.021)
    expect(uniforms.get('uTanHalf')).toBeCloseTo(0.41421, 5)
    expect(uniforms.get('uColor1')).toEqual(hexToRgb('#7fd14a'))
    expect(uniforms.get('uColor2')).toEqual(hexToRgb('#0e8a4a'))
    orb.setColors('#ffffff', '#000000')
    expect(uniforms.get('uColor1')).toEqual([1, 1, 1])
  })

  it('takes colours from its options', () => {
    const { gl, uniforms } = fakeGl()
    new OrbRenderer(canvasWith(gl).canvas, { color2: '#102030' })
    expect(uniforms.get('uColor1')).toEqual(hexToRgb('#7fd14a'))
    expect(uniforms.get('uColor2')).toEqual(hexToRgb('#102030'))
  })

  it.each<{ name: string; options: GlOptions; line: string }>([
    { name: 'a vertex shader', options: { compile: { 1: 'ERROR: 0:1: syntax' } }, line: 'orb shader failed (vert): ERROR: 0:1: syntax' },
    { name: 'a fragment shader', options: { compile: { 2: 'ERROR: 0:9: x' } }, line: 'orb shader failed (frag): ERROR: 0:9: x' },
    { name: 'a shader without a log', options: { compile: { 2: null }, error: 1282 }, line: 'orb shader failed (frag): 1282' },
    { name: 'a program', options: { link: 'varying mismatch' }, line: 'orb link failed: varying mismatch' },
  ])('logs $name that fails and is not ok', ({ options, line }) => {
    const { gl, calls } = fakeGl(options)
    const orb = new OrbRenderer(canvasWith(gl).canvas)
    expect(orb.ok).toBe(false)
    expect(logged).toEqual([line])
    expect(calls).not.toContain('useProgram')
  })

  it('without a context is not ok, logs nothing and draws nothing', () => {
    const orb = new OrbRenderer(canvasWith(null).canvas)
    expect(orb.ok).toBe(false)
    expect(orb.gl).toBeNull()
    orb.render(1)
    orb.setColors('#000000', '#000000')
    expect(logged).toEqual([])
  })

  it('turns the camera once in 40 s at rest and spins the orb backwards', () => {
    const { gl, uniforms, calls } = fakeGl()
    const orb = new OrbRenderer(canvasWith(gl, 168).canvas)
    orb.render(2)
    expect([orb.orbit, orb.spin]).toEqual([0, 0])
    for (let i = 1; i <= 10; i++) orb.render(2 + i / 10)
    expect(orb.orbit).toBeCloseTo(((2 * Math.PI) / 40) * 1, 9)
    expect(orb.spin).toBeCloseTo(-0.65, 9)
    expect(uniforms.get('uTime')).toBe(3)
    expect(uniforms.get('uSphereSpin')).toBeCloseTo(-0.65, 9)
    const ro = uniforms.get('uRo') as number[]
    expect(ro[0]).toBeCloseTo(8 * Math.sin(orb.orbit), 9)
    expect(ro[2]).toBeCloseTo(8 * Math.cos(orb.orbit), 9)
    const fwd = uniforms.get('uFwd') as number[]
    expect(uniforms.get('uRight')).toEqual([fwd[2], 0, -fwd[0]!])
    expect(uniforms.get('uUp')).toEqual([0, 1, 0])
    expect(calls.slice(-2)).toEqual(['viewport 0 0 168 168', 'draw 0 4'])
  })

  it('eases into busy at a rate of 3 a second and caps a step at 0.1 s', () => {
    const { gl } = fakeGl()
    const orb = new OrbRenderer(canvasWith(gl).canvas)
    orb.setBusy(true)
    orb.render(1)
    orb.render(1.1)
    expect(orb.busy).toBeCloseTo(0.3, 9)
    // A long pause counts as 0.1 s.
    orb.render(60)
    expect(orb.busy).toBeCloseTo(0.3 + 0.7 * 0.3, 9)
    for (let t = 60.1; t < 70; t += 0.1) orb.render(t)
    const before = orb.orbit
    orb.render(70.1)
    expect(orb.orbit - before).toBeCloseTo(((2 * Math.PI) / 40) * 0.1 * 6.5, 4)
  })

  it('draws nothing after destroy', () => {
    const { gl, calls } = fakeGl()
    const orb = new OrbRenderer(canvasWith(gl).canvas)
    orb.destroy()
    orb.render(1)
    expect(calls.filter((c) => c.startsWith('draw'))).toEqual([])
  })
})

describe('gazeFromPointer', () => {
  const rect = { left: 100, top: 50, width: 70, height: 70 }

  it('is null before the pointer has moved', () => {
    expect(pointerState).toEqual({ x: -1, y: -1, t: 0 })
    expect(gazeFromPointer(rect, 1_000)).toBeNull()
  })

  it('reaches max(160, 2 width) from the centre, unlimited, and lets go after 2.5 s', () => {
    recordPointer(135 + 320, 85 - 80, 10_000)
    expect(gazeFromPointer(rect, 10_000)).toEqual([2, -0.5])
    // 100 wide: the centre moves to x 150 and the reach grows to 200.
    expect(gazeFromPointer({ ...rect, width: 100 }, 12_499)).toEqual([(455 - 150) / 200, (5 - 85) / 200])
    expect(gazeFromPointer(rect, 12_500)).toBeNull()
  })

  it('follows the pointer over the page', () => {
    window.dispatchEvent(new MouseEvent('pointermove', { clientX: 30, clientY: 40 }))
    expect([pointerState.x, pointerState.y]).toEqual([30, 40])
    expect(gazeFromPointer(rect, pointerState.t)).not.toBeNull()
  })
})
