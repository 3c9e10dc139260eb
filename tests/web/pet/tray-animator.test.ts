import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Face } from '../../../frontend/pet/face'
import { alphaEqual } from '../../../frontend/pet/alpha-equal'
import { logoPhase } from '../../../frontend/pet/logo-phase'
import { TrayAnimator } from '../../../frontend/pet/tray-animator'
import type { TrayTick } from '../../../frontend/pet/tray-tick'
import { installFakeShell, removeFakeShell, settle, type FakeShell } from '../fake-shell'

const FRAME_BYTES = 40 * 36 * 4

function advanceTo(ms: number): void {
  vi.advanceTimersByTime(ms - performance.now())
}

// A frame whose alpha is `alpha` everywhere, with the given colour.
function frame(alpha: number, rgb = 0): Uint8ClampedArray {
  const pixels = new Uint8ClampedArray(FRAME_BYTES)
  for (let i = 0; i < pixels.length; i += 4) {
    pixels[i] = rgb
    pixels[i + 1] = rgb
    pixels[i + 2] = rgb
    pixels[i + 3] = alpha
  }
  return pixels
}

// The 2-D context of the tray canvas, standing in for a browser's: painting
// does nothing, and read-back returns whatever the test puts in `pixels`.
let pixels = frame(0)
let contextOptions: unknown[] = []

function installFakeCanvas(): void {
  const context = new Proxy(
    { getImageData: () => ({ data: pixels.slice() }) },
    {
      get: (target, name) => (name in target ? target[name as 'getImageData'] : () => undefined),
      set: () => true,
    },
  )
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(((_kind: string, options?: unknown) => {
    contextOptions.push(options)
    return context
  }) as unknown as HTMLCanvasElement['getContext'])
  vi.stubGlobal('Path2D', class {})
}

interface Deferred {
  resolve: (value: unknown) => void
  reject: (reason: unknown) => void
}

let shell: FakeShell
let pending: Deferred[]
let frameAnswer: 'wait' | 'ok' | 'fail'

function frameCalls() {
  return shell.calls.filter((c) => c.command === 'set_tray_frame')
}

function titleCalls() {
  return shell.calls.filter((c) => c.command === 'set_tray_title').map((c) => (c.json as { title: string }).title)
}

const TICK: TrayTick = { cursor: [812.5, 14], tray: [700, 0, 22, 12] }

// Every animator a test makes, stopped afterwards: their subscriptions would
// otherwise outlive the test.
const made: TrayAnimator[] = []

function animatorForTest(): TrayAnimator {
  const animator = new TrayAnimator()
  made.push(animator)
  return animator
}

async function started(): Promise<TrayAnimator> {
  const animator = animatorForTest()
  await animator.start()
  return animator
}

async function tickAt(ms: number, payload: TrayTick = TICK): Promise<void> {
  advanceTo(ms)
  shell.dispatch('tray:tick', payload)
  await settle()
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['performance'] })
  advanceTo(100_000)
  pixels = frame(0)
  contextOptions = []
  pending = []
  frameAnswer = 'ok'
  installFakeCanvas()
  shell = installFakeShell({
    'plugin:event|listen': () => null,
    'plugin:event|unlisten': () => null,
    set_tray_title: () => null,
    set_tray_frame: () => {
      if (frameAnswer === 'fail') throw 'tray icon not found'
      if (frameAnswer === 'ok') return null
      return new Promise((resolve, reject) => pending.push({ resolve, reject }))
    },
  })
})

afterEach(() => {
  for (const animator of made.splice(0)) animator.stop()
  removeFakeShell()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('logoPhase', () => {
  it.each([
    [0, true],
    [3_999, true],
    [4_000, false],
    [11_999, false],
    [12_000, true],
    [15_999.9, true],
    [16_000, false],
    [1_000_000 * 12 + 3_999, true],
    [1_000_000 * 12 + 4_000, false],
  ])('at %d ms is %s', (ms, expected) => {
    expect(logoPhase(ms)).toBe(expected)
  })
})

describe('alphaEqual', () => {
  it.each([
    { name: 'the same frame', a: frame(10), b: frame(10), equal: true },
    { name: 'frames differing in colour only', a: frame(10, 0), b: frame(10, 255), equal: true },
    { name: 'frames differing in one alpha byte', a: frame(10), b: (() => { const f = frame(10); f[FRAME_BYTES - 1] = 11; return f })(), equal: false },
    { name: 'frames of different lengths', a: frame(10), b: frame(10).subarray(4), equal: false },
    { name: 'two empty frames', a: new Uint8ClampedArray(0), b: new Uint8ClampedArray(0), equal: true },
  ])('$name: $equal', ({ a, b, equal }) => {
    expect(alphaEqual(a, b)).toBe(equal)
  })

  it('is offered by the animator too', () => {
    expect(new TrayAnimator().alphaEqual(frame(1, 0), frame(1, 9))).toBe(true)
  })
})

describe('gaze', () => {
  it.each([
    { rect: [700, 0, 20, 12], cursor: [710 + 160, 6], expected: [1, 0] },
    { rect: [700, 0, 20, 12], cursor: [710 - 80, 6 + 40], expected: [-0.5, 0.25] },
    { rect: [700, 0, 100, 24], cursor: [750 + 200, 12], expected: [1, 0] },
    { rect: [700, 0, 100, 24], cursor: [750, 12 + 100], expected: [0, 0.5] },
  ])('reaches c = max(160, 2 width) for $rect', ({ rect, cursor, expected }) => {
    const gaze = new TrayAnimator().gaze({ cursor, tray: rect }, performance.now())
    expect(gaze).toEqual(expected)
  })

  it.each([
    { name: 'no cursor', tick: { cursor: null, tray: [0, 0, 22, 12] } },
    { name: 'no tray', tick: { cursor: [1, 2], tray: null } },
    { name: 'a number that was not finite', tick: { cursor: [null, 2], tray: [0, 0, 22, 12] } },
    { name: 'a short rectangle', tick: { cursor: [1, 2], tray: [0, 0, 22] } },
  ])('is null with $name', ({ tick }) => {
    expect(new TrayAnimator().gaze(tick, performance.now())).toBeNull()
  })

  it('lets go of a cursor that stands still for 2.5 s and follows the next move at once', () => {
    const animator = new TrayAnimator()
    const t0 = performance.now()
    expect(animator.gaze(TICK, t0)).not.toBeNull()
    expect(animator.gaze(TICK, t0 + 2_499)).not.toBeNull()
    expect(animator.gaze(TICK, t0 + 2_500)).toBeNull()
    expect(animator.gaze(TICK, t0 + 9_000)).toBeNull()
    const moved: TrayTick = { cursor: [813, 14], tray: TICK.tray }
    expect(animator.gaze(moved, t0 + 9_100)).not.toBeNull()
    expect(animator.cursor).toEqual({ x: 813, y: 14, t: t0 + 9_100 })
  })
})

describe('the face given to the model', () => {
  // Page-clock times and the face the model is given while "idle" is asked.
  const idleTimes: [number, Face][] = [
    [120_000, 'bars'],
    [123_999, 'bars'],
    [124_000, 'idle'],
    [131_999, 'idle'],
    [132_000, 'bars'],
    [135_999, 'bars'],
    [136_000, 'idle'],
  ]

  it('alternates bars and idle on the 12 s cycle while idle is asked', async () => {
    const animator = await started()
    const setFace = vi.spyOn(animator.model, 'setFace')
    for (const [ms, face] of idleTimes) {
      await tickAt(ms)
      expect(setFace).toHaveBeenLastCalledWith(face)
    }
    expect(setFace).toHaveBeenCalledTimes(idleTimes.length)
  })

  it('passes any other face on unchanged at every tick', async () => {
    const animator = await started()
    animator.setFace('worried')
    const setFace = vi.spyOn(animator.model, 'setFace')
    for (const [ms] of idleTimes) await tickAt(ms)
    expect(setFace.mock.calls).toEqual(idleTimes.map(() => ['worried']))
  })

  it('steps the model by the time since the last tick, at most 0.05 s', async () => {
    const animator = await started()
    const step = vi.spyOn(animator.model, 'step')
    await tickAt(100_020)
    await tickAt(100_120)
    expect(step.mock.calls.map(([dt]) => dt)).toEqual([0.02, 0.05])
    expect(step.mock.calls[1]![1]).toBe(100_120)
  })

  it('steers the model with the cursor, and not once it has rested 2.5 s', async () => {
    const animator = await started()
    const step = vi.spyOn(animator.model, 'step')
    await tickAt(100_100)
    await tickAt(102_599)
    await tickAt(102_600)
    expect(step.mock.calls.map(([, , gaze]) => gaze)).toEqual([[(812.5 - 711) / 160, (14 - 6) / 160], [(812.5 - 711) / 160, (14 - 6) / 160], null])
  })
})

describe('frames', () => {
  it('makes a 40 by 36 canvas meant for frequent read-back', async () => {
    await started()
    expect(contextOptions).toEqual([{ willReadFrequently: true }])
  })

  it('sends the 5,760 raw bytes with the size in the headers', async () => {
    await started()
    pixels = frame(200, 0)
    await tickAt(100_100)
    const [call] = frameCalls()
    expect(call?.contentType).toBe('application/octet-stream')
    expect(call?.headers.get('x-w')).toBe('40')
    expect(call?.headers.get('x-h')).toBe('36')
    expect(call?.bytes).toEqual(new Uint8Array(frame(200, 0).buffer))
  })

  it('sends a frame only when its alpha changed', async () => {
    await started()
    pixels = frame(200)
    await tickAt(100_100)
    await tickAt(100_200)
    pixels = frame(200, 77)
    await tickAt(100_300)
    expect(frameCalls()).toHaveLength(1)
    pixels = frame(201, 77)
    await tickAt(100_400)
    expect(frameCalls()).toHaveLength(2)
  })

  it('sends nothing while a call is in flight, and drops that frame', async () => {
    frameAnswer = 'wait'
    await started()
    pixels = frame(1)
    await tickAt(100_100)
    pixels = frame(2)
    await tickAt(100_200)
    pixels = frame(3)
    await tickAt(100_300)
    expect(frameCalls()).toHaveLength(1)

    pending.shift()!.resolve(null)
    await settle()
    await tickAt(100_400)
    expect(frameCalls().map((c) => c.bytes[3])).toEqual([1, 3])
  })

  it('warns of a failed frame and does not send it again', async () => {
    frameAnswer = 'fail'
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const animator = await started()
    pixels = frame(9)
    await tickAt(100_100)
    await tickAt(100_200)
    expect(frameCalls()).toHaveLength(1)
    expect(warn).toHaveBeenCalledWith('set_tray_frame', 'tray icon not found')
    expect(animator.inflight).toBe(false)
    pixels = frame(10)
    await tickAt(100_300)
    expect(frameCalls()).toHaveLength(2)
  })

  it('does nothing before start, nor after stop', async () => {
    const animator = animatorForTest()
    const step = vi.spyOn(animator.model, 'step')
    animator.tick(TICK)
    await animator.start()
    await tickAt(100_100)
    animator.stop()
    pixels = frame(50)
    await tickAt(100_200)
    expect(step).toHaveBeenCalledTimes(1)
    expect(frameCalls()).toHaveLength(1)
    expect(shell.namesCalled()).toContain('plugin:event|unlisten')
  })

  it('listens once however often it is started, and again after a stop', async () => {
    const animator = animatorForTest()
    await Promise.all([animator.start(), animator.start()])
    await animator.start()
    animator.stop()
    await animator.start()
    expect(shell.namesCalled().filter((n) => n === 'plugin:event|listen')).toHaveLength(2)
  })

  it('stays stopped when stopped while starting', async () => {
    const animator = animatorForTest()
    const starting = animator.start()
    animator.stop()
    await starting
    expect(animator.unlisten).toBeNull()
    pixels = frame(5)
    await tickAt(100_100)
    expect(frameCalls()).toHaveLength(0)
  })

  describe('while the shell has not answered the subscription yet', () => {
    let answers: Deferred[]

    beforeEach(() => {
      answers = []
      shell.commands.set('plugin:event|listen', () => new Promise((resolve, reject) => answers.push({ resolve, reject })))
    })

    async function answerAll(): Promise<void> {
      for (const answer of answers.splice(0)) answer.resolve(null)
      await settle()
    }

    it('ignores the ticks that come after a stop', async () => {
      const animator = animatorForTest()
      const step = vi.spyOn(animator.model, 'step')
      const starting = animator.start()
      await settle()
      animator.stop()
      pixels = frame(5)
      await tickAt(100_100)
      await answerAll()
      await starting
      await tickAt(100_200)
      expect(step).not.toHaveBeenCalled()
      expect(frameCalls()).toHaveLength(0)
    })

    it('steps once a tick when started, stopped and started again', async () => {
      const animator = animatorForTest()
      const step = vi.spyOn(animator.model, 'step')
      const first = animator.start()
      await settle()
      animator.stop()
      const second = animator.start()
      await settle()
      await tickAt(100_100)
      expect(step).toHaveBeenCalledTimes(1)
      await answerAll()
      await Promise.all([first, second])
      await tickAt(100_200)
      expect(step).toHaveBeenCalledTimes(2)
      expect(animator.unlisten).not.toBeNull()
    })
  })

  it('leaves no canvas and no handler behind when the shell refuses the subscription', async () => {
    shell.commands.set('plugin:event|listen', () => {
      throw 'event tray:tick not allowed'
    })
    const animator = animatorForTest()
    const step = vi.spyOn(animator.model, 'step')
    await expect(animator.start()).rejects.toBe('event tray:tick not allowed')
    expect(animator.ctx).toBeNull()
    expect(animator.unlisten).toBeNull()
    await tickAt(100_100)
    animator.tick(TICK)
    expect(step).not.toHaveBeenCalled()

    // Refused once is not refused for good: a later start listens again.
    shell.commands.set('plugin:event|listen', () => null)
    await animator.start()
    await tickAt(100_200)
    expect(step).toHaveBeenCalledTimes(1)
  })

  it('ignores a tick handed to it directly after a stop', async () => {
    const animator = await started()
    const step = vi.spyOn(animator.model, 'step')
    animator.stop()
    animator.tick(TICK)
    expect(step).not.toHaveBeenCalled()
  })

  it('never starts outside the shell', async () => {
    removeFakeShell()
    installFakeCanvas()
    const animator = new TrayAnimator()
    await animator.start()
    expect(animator.ctx).toBeNull()
    expect(animator.unlisten).toBeNull()
  })
})

describe('titles', () => {
  it('sends a title only when it changes, and not the empty start', async () => {
    const animator = new TrayAnimator()
    await animator.setTitle('')
    await animator.setTitle('3')
    await animator.setTitle('3')
    await animator.setTitle('')
    expect(titleCalls()).toEqual(['3', ''])
  })

  it('warns of a failed title and counts it as sent', async () => {
    shell.commands.set('set_tray_title', () => {
      throw 'tray icon not found'
    })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const animator = new TrayAnimator()
    await animator.setTitle('z')
    await animator.setTitle('z')
    expect(titleCalls()).toEqual(['z'])
    expect(warn).toHaveBeenCalledWith('set_tray_title', 'tray icon not found')
    expect(animator.title).toBe('z')
  })

  it('only stores the title outside the shell', async () => {
    removeFakeShell()
    const fetch = vi.fn()
    vi.stubGlobal('fetch', fetch)
    const animator = new TrayAnimator()
    await animator.setTitle('★')
    expect(animator.title).toBe('★')
    expect(fetch).not.toHaveBeenCalled()
  })

  it('records face, busy and title after stop, and still sends a changed title', async () => {
    const animator = await started()
    animator.stop()
    animator.setFace('sleep')
    animator.setBusy(true)
    await animator.setTitle('!')
    expect([animator.face, animator.busy, animator.title]).toEqual(['sleep', true, '!'])
    expect(titleCalls()).toEqual(['!'])
  })
})
