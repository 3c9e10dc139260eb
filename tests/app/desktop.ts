// A private desktop for one test file: an Xvfb display, a D-Bus session bus,
// a runtime folder, and the project's test tray host on that bus. Nothing of
// the machine's own desktop is used, so the tests run the same with no
// display at all (CI).

import type { Readable } from 'node:stream'
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startProcess, stopProcess, type Started } from './processes'
import { trayHostClient, type TrayHost } from './tray-host'

const TRAY_HOST = fileURLToPath(new URL('../gtk/tray_host.py', import.meta.url))
// python3-gi is installed for Debian's own interpreter, whatever else is
// first on the PATH.
const SYSTEM_PYTHON = '/usr/bin/python3'
const START_LIMIT_MS = 30_000

export interface Desktop {
  // The folder that holds everything of this desktop (logs, app homes).
  root: string
  // The environment of a program on this desktop (HOME and the XDG data
  // folders come from an app home on top of it).
  env: NodeJS.ProcessEnv
  // The test tray host; throws while none was started.
  readonly tray: TrayHost
  // Starts the tray host on a desktop started without one (trayHost: false).
  startTrayHost: () => Promise<TrayHost>
  // What a program of the desktop wrote, by name ("xvfb", "dbus", "tray-host").
  output: (name: string) => string
  close: () => Promise<void>
}

export interface DesktopOptions {
  // The tray host also stands in for org.freedesktop.Notifications.
  notifications?: boolean
  // The tray host also stands in for the settings portal
  // (org.freedesktop.portal.Desktop), whose color-scheme starts at 0.
  portal?: boolean
  // false: the desktop starts without the tray host, as one without any
  // StatusNotifierItem host; startTrayHost() starts it later.
  trayHost?: boolean
  // The screen's size, "WIDTHxHEIGHT"; 1280x800 unless told.
  screen?: string
}

// The first line a program writes to descriptor 3.
function firstLine(stream: Readable, started: Started, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = ''
    const timer = setTimeout(() => reject(new Error(`${what} did not start within ${START_LIMIT_MS} ms`)), START_LIMIT_MS)
    stream.setEncoding('utf8')
    stream.on('data', (chunk: string) => {
      text += chunk
      const end = text.indexOf('\n')
      if (end < 0) return
      clearTimeout(timer)
      resolve(text.slice(0, end).trim())
    })
    void started.ended.then(({ code, signal }) => {
      clearTimeout(timer)
      reject(new Error(`${what} ended before it started (code ${code}, signal ${signal})`))
    })
  })
}

function baseEnvironment(): NodeJS.ProcessEnv {
  const env = { ...process.env }
  // Nothing may reach the machine's own session.
  for (const name of ['WAYLAND_DISPLAY', 'XDG_CURRENT_DESKTOP', 'XDG_SESSION_TYPE', 'DBUS_SESSION_BUS_ADDRESS', 'DISPLAY']) {
    delete env[name]
  }
  // No accessibility bus in a private session.
  env.NO_AT_BRIDGE = '1'
  env.GTK_A11Y = 'none'
  return env
}

export async function startDesktop(options: DesktopOptions = {}): Promise<Desktop> {
  const root = mkdtempSync(join(tmpdir(), 'zf-app-test-'))
  const runtime = join(root, 'runtime')
  mkdirSync(runtime, { mode: 0o700 })
  const env = baseEnvironment()
  env.XDG_RUNTIME_DIR = runtime
  const started: Started[] = []
  const logFile = (name: string): string => join(root, `${name}.log`)

  const close = async (): Promise<void> => {
    // Last started first: the tray host before its bus, the bus before the display.
    const failures: unknown[] = []
    for (const program of started.splice(0).reverse()) {
      await stopProcess(program).catch((err: unknown) => failures.push(err))
    }
    if (!process.env.ZF_KEEP_TEST_SESSION) rmSync(root, { recursive: true, force: true })
    if (failures.length > 0) throw failures[0]
  }

  try {
    const xvfb = startProcess(
      'Xvfb',
      ['-displayfd', '3', '-screen', '0', `${options.screen ?? '1280x800'}x24`, '-nolisten', 'tcp', '-noreset'],
      { env, output: logFile('xvfb'), extraPipes: 1 },
    )
    started.push(xvfb)
    env.DISPLAY = ':' + (await firstLine(xvfb.child.stdio[3] as Readable, xvfb, 'Xvfb'))

    const bus = startProcess('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=3'], {
      env,
      output: logFile('dbus'),
      extraPipes: 1,
    })
    started.push(bus)
    env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus.child.stdio[3] as Readable, bus, 'dbus-daemon')

    let tray: TrayHost | undefined
    const startTrayHost = async (): Promise<TrayHost> => {
      if (tray) throw new Error('the tray host runs already')
      const hostArgs = [TRAY_HOST, ...(options.notifications ? ['--notifications'] : []), ...(options.portal ? ['--portal'] : [])]
      const host = startProcess(SYSTEM_PYTHON, hostArgs, {
        env,
        output: logFile('tray-host'),
        stdin: 'pipe',
        stdout: 'pipe',
      })
      started.push(host)
      const client = trayHostClient(host.child, () => readFileSync(logFile('tray-host'), 'utf8'))
      await client.waitForEvent((e) => e.event === 'watcher')
      if (options.notifications) await client.waitForEvent((e) => e.event === 'notifications')
      if (options.portal) await client.waitForEvent((e) => e.event === 'portal')
      tray = client
      return client
    }
    if (options.trayHost !== false) await startTrayHost()

    return {
      root,
      env,
      get tray(): TrayHost {
        if (!tray) throw new Error('this desktop has no tray host yet: startTrayHost() starts it')
        return tray
      },
      startTrayHost,
      output: (name) => {
        try {
          return readFileSync(logFile(name), 'utf8')
        } catch {
          return ''
        }
      },
      close,
    }
  } catch (err) {
    await close().catch(() => undefined)
    throw err
  }
}
