// Where the popover opens on a real screen: a click near the screen's edge
// still puts the whole window on the screen, beside the panel.

import { afterAll, beforeAll, expect, it } from 'vitest'
import { startAppTestEnv, type AppTestEnv, type RealApp } from './real-app'

const SCREEN = { width: 1920, height: 1080 }
const POPOVER = { width: 372, height: 560 }

let env: AppTestEnv
let app: RealApp

beforeAll(async () => {
  env = await startAppTestEnv({ screen: `${SCREEN.width}x${SCREEN.height}` })
  app = await env.startApp()
  await app.waitForLog('[web] boot ')
})

afterAll(async () => {
  await env?.close()
})

it('opens wholly on the screen for a click on the icon near the right edge', async () => {
  await env.tray.activate(1910, 18)
  const line = await app.waitForLog('[shell] show_popover ')
  const [, x, y] = /pos=(-?\d+),(-?\d+) /.exec(line) ?? []
  const place = { x: Number(x), y: Number(y) }
  // As far right as it fits, its top at the click's height.
  expect(place).toEqual({ x: SCREEN.width - POPOVER.width, y: 18 })
  await app.waitUntil(() => app.evaluate(() => document.visibilityState === 'visible'), 'the popover to show')
  // The window the page sees: all of it on the screen.
  const seen = await app.evaluate(() => ({
    x: window.screenX,
    y: window.screenY,
    width: window.outerWidth,
    height: window.outerHeight,
  }))
  expect(seen).toEqual({ ...place, ...POPOVER })
})
