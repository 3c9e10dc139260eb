// The tray icon is a template image: the shell draws it in the panel's
// foreground colour, white on a dark panel and black on a light one, and
// follows the desktop's colour scheme while it runs. The tray host also
// stands in for the settings portal, whose org.freedesktop.appearance
// color-scheme (0 no preference, 1 dark, 2 light) the test changes.

import { afterAll, beforeAll, expect, it } from 'vitest'
import { startAppTestEnv, type AppTestEnv, type RealApp } from './real-app'

let env: AppTestEnv

beforeAll(async () => {
  env = await startAppTestEnv({ portal: true })
})

afterAll(async () => {
  await env?.close()
})

// The colour of the icon's visible pixels as the host reads them:
// "white", "black", or what else they are.
async function iconColour(): Promise<string> {
  const props = await env.tray.properties()
  const pixmaps = props.IconPixmap as [number, number, string][]
  expect(pixmaps).toHaveLength(1)
  const [width, height, data] = pixmaps[0]!
  const argb = Buffer.from(data, 'base64')
  expect(argb.length).toBe(width * height * 4)
  const colours = new Set<string>()
  for (let i = 0; i < argb.length; i += 4) {
    if (argb[i]! >= 128) colours.add(argb.subarray(i + 1, i + 4).join(','))
  }
  const names: Record<string, string> = { '255,255,255': 'white', '0,0,0': 'black' }
  const found = [...colours].map((c) => names[c] ?? c)
  return found.length === 1 ? found[0]! : `mixed: ${found.join(' ')}`
}

async function waitForIcon(app: RealApp, colour: string): Promise<void> {
  let last = ''
  await app
    .waitUntil(async () => (last = await iconColour()) === colour, `the tray icon to turn ${colour}`)
    .catch((err: unknown) => {
      throw new Error(`${String(err)} (it is ${last})`)
    })
}

// The portal's values of color-scheme.
const SCHEME = { none: 0, dark: 1, light: 2 } as const

// The desktop's colour scheme set, and the icon turning `colour` after it.
async function schemeTurnsIcon(app: RealApp, scheme: keyof typeof SCHEME, colour: string): Promise<void> {
  await env.tray.command({ cmd: 'color_scheme', value: SCHEME[scheme] })
  await waitForIcon(app, colour)
}

it('re-tints the icon when the desktop changes its colour scheme while the application runs', async () => {
  const from = env.tray.events.length
  const app = await env.startApp()
  try {
    // Read once the portal is there: no preference, so the light default stays.
    await env.tray.waitForEvent((e) => e.event === 'portal_read' && e.key === 'color-scheme', { from })
    await app.waitForLog('[web] boot ')
    await waitForIcon(app, 'black')

    await schemeTurnsIcon(app, 'dark', 'white')
    await schemeTurnsIcon(app, 'light', 'black')
    await schemeTurnsIcon(app, 'dark', 'white')
    // No preference again: the toolkit's light theme decides.
    await schemeTurnsIcon(app, 'none', 'black')
  } finally {
    // The next start would hand over to this one while it runs.
    await app.stop()
  }
})

it('follows the dark variant of GTK_THEME as the page does', async () => {
  await env.tray.command({ cmd: 'color_scheme', value: SCHEME.none })
  const app = await env.startApp({ env: { GTK_THEME: 'Adwaita:dark' } })
  try {
    await app.waitForLog('[web] boot ')
    expect(await app.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches)).toBe(true)
    await waitForIcon(app, 'white')
    // The desktop's own choice comes first.
    await schemeTurnsIcon(app, 'light', 'black')
    await schemeTurnsIcon(app, 'none', 'white')
  } finally {
    await app.stop()
  }
})
