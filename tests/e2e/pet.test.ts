// The pet in a real browser: tray frames painted by the canvas compared with
// reference frames, the tray animator's frames as they leave the page, the
// orb with WebGL and its painted stand-in without, and a screenshot of the
// development page.
//
// FENIK_UPDATE_PET_REFERENCES=1 rewrites the reference frames; look at every
// one (scaled up) before keeping it.

import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import type { Page, Request } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { FrameParams } from '../pet-page/frames'
// The page's `window.petHarness`.
import type {} from '../pet-page/harness'
import { launchChromium, serveFolder, type Browser, type StaticServer } from './harness'
import { buildPetPage, type BuiltPage } from './pet-page'
import { decodePng, encodeGrey } from './png'

const OUTPUT = fileURLToPath(new URL('../../test-results/e2e/', import.meta.url))
const REFERENCES = fileURLToPath(new URL('./pet-reference/', import.meta.url))
const UPDATE = process.env.FENIK_UPDATE_PET_REFERENCES === '1'
const WIDTH = 40
const HEIGHT = 36

// Antialiasing may differ a little between builds of the browser; a wrong
// transform or composition moves whole edges by far more.
const MAX_PIXEL_DIFFERENCE = 32
const MAX_MEAN_DIFFERENCE = 1

let page: BuiltPage
let server: StaticServer
let browser: Browser

beforeAll(async () => {
  mkdirSync(OUTPUT, { recursive: true })
  page = await buildPetPage()
  server = await serveFolder(page.dir)
  // WebGL through the software renderer, asked for by name: a browser that
  // finds no GPU may otherwise leave WebGL off.
  browser = await launchChromium(['--use-angle=swiftshader', '--enable-unsafe-swiftshader'])
})

afterAll(async () => {
  await browser?.close()
  await server?.close()
  page?.remove()
})

interface Opened {
  tab: Page
  logs: string[]
  errors: string[]
}

// `only` picks the page's sections ("faces", "morphs", "orbs", or "none").
async function open(on: Browser, only?: string, setUp?: (tab: Page) => Promise<void>): Promise<Opened> {
  const tab = await on.context.newPage()
  const opened: Opened = { tab, logs: [], errors: [] }
  tab.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) opened.errors.push(m.text())
    else opened.logs.push(m.text())
  })
  tab.on('pageerror', (e) => opened.errors.push(e.message))
  await setUp?.(tab)
  await tab.goto(server.origin + '/' + (only ? `?only=${only}` : ''))
  await tab.waitForFunction(() => window.petHarness !== undefined)
  return opened
}

function writeReference(name: string, alpha: number[]): void {
  mkdirSync(REFERENCES, { recursive: true })
  writeFileSync(`${REFERENCES}${name}.png`, encodeGrey(WIDTH, HEIGHT, alpha))
}

function compare(name: string, alpha: number[]): { max: number; mean: number } {
  const file = `${REFERENCES}${name}.png`
  if (!existsSync(file)) throw new Error(`no reference frame ${file}; run with FENIK_UPDATE_PET_REFERENCES=1 and look at it`)
  const reference = decodePng(readFileSync(file))
  expect([reference.width, reference.height, reference.channels]).toEqual([WIDTH, HEIGHT, 1])
  let max = 0
  let sum = 0
  for (let i = 0; i < alpha.length; i++) {
    const difference = Math.abs(alpha[i]! - reference.data[i]!)
    max = Math.max(max, difference)
    sum += difference
  }
  return { max, mean: sum / alpha.length }
}

// The frames with checked-in references: every face at rest, the logo mark
// and a half-faded one, and frames that exercise each part of the transform.
const FRAMES: { name: string; params: FrameParams }[] = [
  { name: 'idle', params: { face: 'idle' } },
  { name: 'bars', params: { face: 'bars' } },
  { name: 'happy', params: { face: 'happy' } },
  { name: 'worried', params: { face: 'worried' } },
  { name: 'sleep', params: { face: 'sleep' } },
  { name: 'logo', params: { face: 'idle', logo: 1 } },
  { name: 'logo-half', params: { face: 'idle', logo: 0.5 } },
  { name: 'happy-hop', params: { face: 'happy', scale: 1.06, dx: 1.4, dy: -5 } },
  { name: 'bars-blink-look', params: { face: 'bars', blink: 0.5, hx: 3, hy: -2.2 } },
  { name: 'logo-swell', params: { face: 'idle', logo: 1, scale: 1.05, dy: -5 } },
  { name: 'bars-to-idle', params: { from: 'bars', face: 'idle', k: 0.5, logo: 0.3 } },
]

describe('tray frames', () => {
  let tab: Page

  beforeAll(async () => {
    tab = (await open(browser, 'none')).tab
  })

  it.each(FRAMES)('$name matches its reference frame', async ({ name, params }) => {
    const alpha = await tab.evaluate((s) => window.petHarness.trayAlpha(s), params)
    expect(alpha).toHaveLength(WIDTH * HEIGHT)
    if (UPDATE) writeReference(name, alpha)
    const { max, mean } = compare(name, alpha)
    expect(max).toBeLessThanOrEqual(MAX_PIXEL_DIFFERENCE)
    expect(mean).toBeLessThanOrEqual(MAX_MEAN_DIFFERENCE)
  })

  it('tells the faces apart, so the comparison can fail', async () => {
    const alpha = await tab.evaluate(() => window.petHarness.trayAlpha({ face: 'happy', dx: 4 }))
    expect(compare('happy', alpha).max).toBeGreaterThan(MAX_PIXEL_DIFFERENCE)
  })
})

interface SentFrame {
  bytes: Buffer
  width: string | undefined
  height: string | undefined
  type: string | undefined
}

describe('the tray animator in the browser', () => {
  it('sends raw 40 by 36 frames only on change: bars for 4 s, then the mark', async () => {
    const frames: SentFrame[] = []
    const { tab, errors } = await open(browser, 'none', async (t) => {
      // No breathing: the picture settles, so the last frame of each phase
      // can be compared with a reference.
      await t.emulateMedia({ reducedMotion: 'reduce' })
      await t.route('**/__platform/invoke/**', async (route, request: Request) => {
        if (request.url().endsWith('/set_tray_frame')) {
          const headers = request.headers()
          frames.push({
            bytes: request.postDataBuffer() ?? Buffer.alloc(0),
            width: headers['x-w'],
            height: headers['x-h'],
            type: headers['content-type'],
          })
        }
        await route.fulfill({ status: 200, contentType: 'application/json', body: 'null' })
      })
    })
    // Ticks from 0.1 s to 11.8 s into a 12 s cycle of the clock.
    const cycle = 12_000 * 1_000
    const ticks = 118
    const tick = { cursor: [800, 10], tray: [700, 0, 22, 12] }
    const sentAt = await tab.evaluate(([from, count, payload]) => window.petHarness.runTray(from, count, payload), [cycle, ticks, tick] as const)

    expect(frames).toHaveLength(sentAt.length)
    expect(frames.length).toBeGreaterThan(2)
    expect(frames.length).toBeLessThan(ticks / 2)
    for (const frame of frames) {
      expect([frame.bytes.length, frame.width, frame.height, frame.type]).toEqual([5760, '40', '36', 'application/octet-stream'])
      for (let i = 0; i < 5760; i += 4) expect(frame.bytes[i]! | frame.bytes[i + 1]! | frame.bytes[i + 2]!).toBe(0)
    }
    const alphaOf = (frame: SentFrame) => [...frame.bytes.filter((_, i) => i % 4 === 3)]
    const lastBefore = (ms: number) => frames[sentAt.findLastIndex((at) => at < cycle + ms)]!
    expect(compare('bars', alphaOf(lastBefore(4_000))).max).toBeLessThanOrEqual(MAX_PIXEL_DIFFERENCE)
    expect(compare('logo', alphaOf(frames.at(-1)!)).max).toBeLessThanOrEqual(MAX_PIXEL_DIFFERENCE)
    expect(sentAt.some((at) => at >= cycle + 4_000 && at < cycle + 4_200)).toBe(true)
    expect(errors).toEqual([])
    await tab.close()
  })
})

// Without WebGL the orbs cost next to nothing per frame, which the tests that
// run the page clock forward need.
describe('the pet without WebGL', () => {
  let noGl: Browser

  beforeAll(async () => {
    noGl = await launchChromium(['--disable-webgl'])
  })

  afterAll(async () => {
    await noGl?.close()
  })

  it('falls back to the painted disc', async () => {
    const { tab, logs, errors } = await open(noGl, 'orbs')
    await tab.setViewportSize({ width: 600, height: 300 })
    const orb = tab.locator('.orbs .orb').first()
    await expect.poll(() => orb.getAttribute('class')).toContain('no-gl')
    const style = await orb.evaluate((element) => ({
      canvas: getComputedStyle(element.querySelector('canvas')!).display,
      disc: getComputedStyle(element, '::before').backgroundImage,
      eyes: getComputedStyle(element.querySelector('.orb-eyes i')!).display,
    }))
    expect(style.canvas).toBe('none')
    expect(style.disc).toBe('radial-gradient(at 35% 30%, rgb(201, 229, 122) 0%, rgb(158, 192, 52) 45%, rgb(31, 92, 51) 100%)')
    expect(style.eyes).toBe('block')
    expect(logs.filter((l) => l.includes('orb'))).toEqual([])
    expect(errors).toEqual([])
    await tab.screenshot({ path: `${OUTPUT}pet-orbs-no-webgl.png`, clip: (await tab.locator('.orbs').boundingBox())! })
    await tab.close()
  })

  // The page clock at the start of its next 12 s cycle plus `offset`.
  async function runToCycle(tab: Page, offset: number): Promise<void> {
    const now = await tab.evaluate(() => performance.now())
    await tab.clock.runFor(Math.ceil(now / 12_000) * 12_000 + offset - now)
  }

  it('shows the mark instead of the eyes for the first 4 s of every 12 s, only when idle', async () => {
    const { tab } = await open(noGl, 'orbs', (t) => t.clock.install({ time: 0 }))
    const shown = () =>
      tab.evaluate(() =>
        [...document.querySelectorAll('.orbs .orb')].map((e) => [
          e.classList.contains('logo-phase'),
          getComputedStyle(e.querySelector('.orb-eyes i')!).opacity === '0',
        ]),
      )
    // Moods on the page: idle, alert (busy), happy, worried, sleep.
    await runToCycle(tab, 2_000)
    // Opacity transitions run on the real clock.
    await tab.waitForTimeout(400)
    expect(await shown()).toEqual([[true, true], [true, true], [false, false], [false, false], [false, false]])
    await tab.clock.runFor(4_000)
    expect((await shown()).map(([logo]) => logo)).toEqual([false, false, false, false, false])
    await tab.close()
  })

  it('follows the pointer, and lets go of it after 2.5 s', async () => {
    const { tab } = await open(noGl, 'orbs', (t) => t.clock.install({ time: 0 }))
    await tab.setViewportSize({ width: 700, height: 400 })
    await runToCycle(tab, 5_000)
    // The happy pet, 84 wide: its eyes reach their full shift 168 points away.
    const orb = tab.locator('.orbs .orb').nth(2)
    const box = (await orb.boundingBox())!
    await tab.mouse.move(box.x + box.width / 2 + 168, box.y + box.height / 2 + 84)
    await tab.clock.runFor(100)
    const eyes = () => orb.evaluate((e) => [(e.querySelector('.orb-eyes') as HTMLElement).style.transform, e.className])
    expect(await eyes()).toEqual(['translate(9%, 3%)', 'orb face-happy no-gl'])
    await tab.clock.runFor(2_500)
    expect(await eyes()).toEqual(['', 'orb face-happy no-gl wander'])
    await tab.close()
  })
})

// One page load for the screenshot and the WebGL checks: every orb on it
// renders at every frame, which costs a software renderer dearly.
describe('the development page', () => {
  it('shows every face, the morphs and the orb, rendered with WebGL', async ({ annotate }) => {
    const { tab, logs, errors } = await open(browser)
    await tab.setViewportSize({ width: 1100, height: 900 })
    await tab.waitForTimeout(500)
    const path = `${OUTPUT}pet-dev-page.png`
    await tab.screenshot({ path, fullPage: true })
    await annotate(`screenshot: ${path}`)
    expect(await tab.locator('figure canvas').count()).toBeGreaterThan(30)

    const orbs = tab.locator('.orbs .orb')
    expect(await orbs.count()).toBe(5)
    expect(await orbs.evaluateAll((all) => all.filter((e) => e.classList.contains('no-gl')).length)).toBe(0)
    expect(logs.filter((l) => l === '[fenik] orb: webgl ok')).toHaveLength(5)
    // The glow is a moving fractal whose brightness at one point rises and
    // falls with time: of a few screenshots, the brightest one counts.
    // The orb stays where it is, so its box is measured once: an element's
    // screenshot waits for it to be stable over frames each time, and every
    // frame of this page is dear in a software renderer.
    await orbs.first().scrollIntoViewIfNeeded()
    const clip = (await orbs.first().boundingBox())!
    const shots: ReturnType<typeof decodePng>[] = []
    for (let i = 0; i < 5; i++) {
      shots.push(decodePng(await tab.screenshot({ clip })))
      await tab.waitForTimeout(150)
    }
    const at = (shot: ReturnType<typeof decodePng>, x: number, y: number) => {
      const i = (Math.round(y) * shot.width + Math.round(x)) * shot.channels
      return [...shot.data.subarray(i, i + 3)]
    }
    // Inside the sphere, below the eyes and the mark: lit and green.
    const [r, g, b] = shots
      .map((shot) => at(shot, shot.width * 0.5, shot.height * 0.8))
      .reduce((best, rgb) => (rgb[1]! > best[1]! ? rgb : best))
    expect(g).toBeGreaterThan(r!)
    expect(g).toBeGreaterThan(b!)
    expect(g).toBeGreaterThan(90)
    // Outside it, the panel's own dark background (#0d0f0c) shows through.
    for (const shot of shots) expect(at(shot, 1, 1)).toEqual([13, 15, 12])
    expect(errors).toEqual([])
    await tab.close()
    // A bound against a hang: on a loaded machine the software renderer
    // takes several times what it takes alone.
  }, 180_000)
})
