// On a desktop without a StatusNotifierItem host nothing at all would show:
// the application says so on standard error and in its log, keeps waiting,
// and says so again once a host takes the icon.

import { afterAll, beforeAll, expect, it } from 'vitest'
import { startAppTestEnv, type AppTestEnv } from './real-app'

const WAITS =
  'tray icon waits for a StatusNotifierItem host: none is on the session bus (GNOME: enable the AppIndicator ' +
  'extension; XFCE: add the Status Notifier Plugin to the panel)'
const REGISTERED = 'tray icon registered with a StatusNotifierItem host'

let env: AppTestEnv

beforeAll(async () => {
  env = await startAppTestEnv({ trayHost: false })
})

afterAll(async () => {
  await env?.close()
})

const linesWith = (text: string, needle: string): string[] => text.split('\n').filter((line) => line.includes(needle))

it('says that the icon waits for a host, and then that one took it', async () => {
  const app = await env.startApp({ waitForTray: false })
  try {
    expect(await app.waitForLog('[shell] tray icon waits')).toMatch(new RegExp(`^\\d+ \\[shell\\] ${literal(WAITS)}$`))
    await app.waitUntil(() => app.output().includes(`zolva-fenik: ${WAITS}\n`), 'the line on standard error')
    await app.waitForLog('[web] boot ')
    expect(linesWith(app.log(), REGISTERED)).toEqual([])

    const tray = await env.desktop.startTrayHost()
    const registered = await tray.waitForEvent((e) => e.event === 'registered' && String(e.bus).includes(`-${app.pid}-`))
    expect(registered.path).toBe('/StatusNotifierItem')
    expect((await tray.properties()).Title).toBe('Zolva Fenik')
    expect(await app.waitForLog(REGISTERED)).toMatch(new RegExp(`^\\d+ \\[shell\\] ${literal(REGISTERED)}$`))
    await app.waitUntil(() => app.output().includes(`zolva-fenik: ${REGISTERED}\n`), 'the second line on standard error')

    // One line each.
    expect(linesWith(app.log(), 'tray icon waits')).toHaveLength(1)
    expect(linesWith(app.log(), REGISTERED)).toHaveLength(1)
    expect(linesWith(app.output(), 'tray icon waits')).toHaveLength(1)
    // The icon works as on any desktop.
    await tray.activate(700, 5)
    await app.waitForLog('[shell] tray click')
  } finally {
    await app.stop()
  }
})

function literal(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}
