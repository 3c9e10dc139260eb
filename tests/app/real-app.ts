// The real application, driven through its page. One AppTestEnv per test
// file: a private desktop (Xvfb, D-Bus, the test tray host) and the local
// stand-in on the port the build talks to. In it, each startApp runs the
// built executable with --automation under WebKitWebDriver, in a home of its
// own (or one an earlier start used), and opens a W3C WebDriver session on
// its page. Everything started is killed by PID when the env closes,
// whatever happened.
//
// One file, or one test of it, after `make build`:
//   FENIK_APP=build/zolva-fenik npx vitest run tests/app/tray.test.ts -t "Activate"

import { readFileSync, rmSync } from 'node:fs'
import { join } from 'node:path'
import type { Client } from 'webdriver'
import { startStandIn, type StandIn } from '../e2e/stand-in'
import { appBuild, standInPort, type AppBuild } from './app-build'
import { makeAppHome, type AppHome } from './app-home'
import { startDesktop, type Desktop, type DesktopOptions } from './desktop'
import { portAnswers } from './ports.mjs'
import { descendants, killPids, startProcess, stopProcess } from './processes'
import type { TrayHost } from './tray-host'
import { sleep, STEP_LIMIT_MS, waitFor, within } from './wait'
import { describeEnd, findAppPid, readExitStatus, requestSession, runs, startWebKitDriver } from './webkit-driver'

export type { AppBuild } from './app-build'
export type { AppHome } from './app-home'
export type { Desktop } from './desktop'
export type { HostEvent, TrayHost, TrayMenuItem } from './tray-host'
export type { StandIn } from '../e2e/stand-in'

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf'

export interface AppTestEnvOptions extends DesktopOptions {
  // Arguments for the stand-in (devserver/server.mjs).
  standInArgs?: string[]
}

export interface StartAppOptions {
  // A home an earlier start used; a fresh one otherwise.
  home?: AppHome
  // More arguments after --automation.
  args?: string[]
  // Another executable of the same build in place of the built one (a copy
  // that a test may let the updater replace).
  executable?: string
  // More environment for the application (and its driver).
  env?: Record<string, string>
  // false: started means the page has loaded, whether a tray host took the
  // icon or not (a desktop without one).
  waitForTray?: boolean
}

export interface AppTestEnv {
  build: AppBuild
  desktop: Desktop
  // The desktop's tray host (see Desktop.tray).
  readonly tray: TrayHost
  standIn: StandIn
  newHome: () => AppHome
  startApp: (options?: StartAppOptions) => Promise<RealApp>
  // Starts the executable again, as a user or the desktop would (no
  // WebDriver), and waits for it to end: a running instance takes over.
  runSecondInstance: (home: AppHome, args?: string[]) => Promise<{ code: number | null; output: string }>
  close: () => Promise<void>
}

// The result of a command the page sends through the bridge: `ok` when the
// shell resolved it, with its JSON answer; otherwise the rejection's value.
export interface InvokeResult {
  ok: boolean
  value: unknown
}

export interface InvokeOptions {
  headers?: Record<string, string>
  // Sent as the raw body instead of JSON arguments.
  body?: Uint8Array
}

export interface RealApp {
  // The application's own process.
  pid: number
  home: AppHome
  // The W3C WebDriver client, for anything the helpers below do not cover.
  driver: Client
  running: () => boolean
  // How the process ended, or "running", for failure messages.
  describeEnd: () => string
  // Its exit code once it has ended on its own; null for a signal.
  exitCode: () => number | null | undefined
  // Resolves once the application's exit status is known.
  waitForExit: (what: string) => Promise<void>

  // Runs `fn` in the page with JSON arguments and answers its (awaited) result.
  evaluate: <T, A extends unknown[]>(fn: (...args: A) => T | Promise<T>, ...args: A) => Promise<Awaited<T>>
  // Waits until the page has an element for `css` (displayed, unless told
  // otherwise) and answers its WebDriver reference.
  waitForSelector: (css: string, options?: { displayed?: boolean; timeoutMs?: number }) => Promise<string>
  // WebDriver's element click and typing: they need the window shown.
  click: (css: string) => Promise<void>
  type: (css: string, text: string) => Promise<void>
  // A command through the real bridge, sent from the page as the page does.
  invoke: (command: string, args?: Record<string, unknown>, options?: InvokeOptions) => Promise<InvokeResult>

  // The log file as it is now.
  log: () => string
  // What the application wrote on its standard output and error so far
  // (mixed with its driver's own lines).
  output: () => string
  // Waits until the log holds `count` lines matching; answers the last.
  waitForLog: (match: string | RegExp, options?: { count?: number; timeoutMs?: number }) => Promise<string>
  // Waits until `check` answers something other than undefined or false.
  waitUntil: <T>(check: () => T | undefined | false | Promise<T | undefined | false>, what: string, timeoutMs?: number) => Promise<T>

  // Clicks the tray menu's Quit and waits for the process to end.
  quit: () => Promise<void>
  // Kills the application (if it still runs), everything it started and
  // the driver, by PID. Safe to call more than once.
  stop: () => Promise<void>
}

// The build's port may be held by another test run (or a developer's
// stand-in) for a while: wait for it rather than fail at once.
async function startStandInOnPort(port: number, args: string[]): Promise<StandIn> {
  const deadline = Date.now() + 5 * 60_000
  for (;;) {
    if (!(await portAnswers(port))) {
      try {
        return await startStandIn(args, port)
      } catch (err) {
        // Taken between the look and the start: wait again.
        if (Date.now() > deadline) throw err
      }
    }
    if (Date.now() > deadline) throw new Error(`port ${port}, which the build talks to, stayed in use for 5 minutes`)
    await sleep(1000)
  }
}

async function openApp(env: AppTestEnv, options: StartAppOptions, serial: number): Promise<RealApp> {
  const home = options.home ?? env.newHome()
  const executable = options.executable ?? env.build.executable
  const exitFile = join(home.root, `exit-${serial}`)
  rmSync(exitFile, { force: true })
  const driverEnv = { ...env.desktop.env, ...home.env, ...options.env }
  const driverLog = join(env.desktop.root, `driver-${serial}.log`)
  const { driver: driverProcess, port } = await startWebKitDriver(driverEnv, driverLog)

  let pid = 0
  const stop = async (): Promise<void> => {
    // Once the application has ended, its PID may already be someone else's.
    const ours = pid !== 0 && describeEnd(exitFile, pid) === 'running' && runs(pid, executable)
    if (ours) await killPids([pid, ...descendants(pid)])
    await stopProcess(driverProcess)
  }
  let session: Client
  try {
    const opening = requestSession(port, executable, ['--automation', ...(options.args ?? [])], exitFile)
    const started = waitFor(() => findAppPid(driverProcess, executable), 'the driver to start the application')
    ;[session, pid] = await Promise.all([opening, started])
  } catch (err) {
    await stop().catch(() => undefined)
    throw new Error(`${String(err)}\n--- driver\n${env.desktop.output(`driver-${serial}`)}--- fenik.log\n${home.readLog()}`)
  }

  const driver = session
  const exitCode = (): number | null | undefined => {
    const status = readExitStatus(exitFile)
    return status !== undefined && status > 128 ? null : status
  }
  const ended = (): string => describeEnd(exitFile, pid)
  const running = (): boolean => ended() === 'running'
  const gone = (): string | undefined => (running() ? undefined : `the application ${ended()}`)
  const waitUntil = <T>(check: () => T | undefined | false | Promise<T | undefined | false>, what: string, timeoutMs?: number) =>
    waitFor(check, what, timeoutMs, gone)

  const evaluate = async <T, A extends unknown[]>(fn: (...args: A) => T | Promise<T>, ...args: A): Promise<Awaited<T>> => {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn.toString()})(...Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ ok: true, value }), (err) => done({ ok: false, error: String(err && err.stack || err) }));`
    const result = (await driver.executeAsyncScript(script, args as (object | null)[])) as { ok: boolean; value?: Awaited<T>; error?: string }
    if (!result.ok) throw new Error(`in the page: ${result.error}`)
    return result.value as Awaited<T>
  }

  const waitForSelector = async (css: string, { displayed = true, timeoutMs = STEP_LIMIT_MS } = {}): Promise<string> => {
    return waitUntil(
      async () => {
        const found = (await driver.findElements('css selector', css)) as Record<string, string>[]
        for (const element of found) {
          const id = element[ELEMENT_KEY]
          if (id && (!displayed || (await driver.isElementDisplayed(id)))) return id
        }
        return undefined
      },
      `waiting for "${css}"${displayed ? ' to be displayed' : ''}`,
      timeoutMs,
    )
  }

  // The process is gone a moment before the shell above it writes its
  // status: wait for the status, not only for the process to go.
  const waitForExit = async (what: string): Promise<void> => {
    await waitFor(() => exitCode() !== undefined, `${what} (${ended()})`)
  }
  const app: RealApp = {
    pid,
    home,
    driver,
    running,
    describeEnd: ended,
    exitCode,
    evaluate,
    waitForSelector,
    click: async (css) => {
      await driver.elementClick(await waitForSelector(css))
    },
    type: async (css, text) => {
      await driver.elementSendKeys(await waitForSelector(css), text)
    },
    invoke: async (command, args = {}, { headers = {}, body } = {}) => {
      const raw = body ? Buffer.from(body).toString('base64') : null
      const answer = await evaluate(
        async (name: string, json: string, sent: Record<string, string>, base64: string | null) => {
          const requestHeaders = new Headers(sent)
          let requestBody: BodyInit
          if (base64 !== null) {
            requestHeaders.set('content-type', 'application/octet-stream')
            requestBody = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))
          } else {
            requestHeaders.set('content-type', 'application/json')
            requestBody = json
          }
          const response = await fetch('/__platform/invoke/' + encodeURIComponent(name), {
            method: 'POST',
            headers: requestHeaders,
            body: requestBody,
          })
          return { status: response.status, text: await response.text() }
        },
        command,
        JSON.stringify(args),
        headers,
        raw,
      )
      if (answer.status !== 200 && answer.status !== 400) {
        throw new Error(`${command}: the shell answered with status ${answer.status}: ${answer.text}`)
      }
      return { ok: answer.status === 200, value: JSON.parse(answer.text) as unknown }
    },
    log: home.readLog,
    output: () => env.desktop.output(`driver-${serial}`),
    waitForLog: async (match, { count = 1, timeoutMs } = {}) => {
      const matches = (line: string): boolean => (typeof match === 'string' ? line.includes(match) : match.test(line))
      return waitUntil(
        () => {
          const lines = home.readLog().split('\n').filter(matches)
          return lines.length >= count ? lines[count - 1] : undefined
        },
        `waiting for ${count} log line(s) with ${String(match)}`,
        timeoutMs,
      ).catch((err: unknown) => {
        throw new Error(`${String(err)}\n--- fenik.log\n${home.readLog()}`)
      })
    },
    waitUntil,
    quit: async () => {
      await env.tray.clickMenuItem('Quit Zolva Fenik')
      await waitForExit('the application to quit')
    },
    waitForExit,
    // Ending the session would have the driver close the page's window
    // first, which the application does not expect: the processes just go.
    stop,
  }
  return app
}

export async function startAppTestEnv(options: AppTestEnvOptions = {}): Promise<AppTestEnv> {
  const build = appBuild()
  if (!build.automation) throw new Error(`${build.executable} was built without ZF_AUTOMATION: its page cannot be driven`)
  const port = standInPort(build)
  const desktop = await startDesktop(options)
  const apps: RealApp[] = []
  let standIn: StandIn | undefined
  let starts = 0

  const close = async (): Promise<void> => {
    const failures: unknown[] = []
    for (const app of apps.splice(0)) await app.stop().catch((err: unknown) => failures.push(err))
    await standIn?.close().catch((err: unknown) => failures.push(err))
    await desktop.close().catch((err: unknown) => failures.push(err))
    if (failures.length > 0) throw failures[0]
  }

  try {
    standIn = await startStandInOnPort(port, ['--quiet', ...(options.standInArgs ?? [])])
  } catch (err) {
    await close().catch(() => undefined)
    throw err
  }

  const env: AppTestEnv = {
    build,
    desktop,
    get tray(): TrayHost {
      return desktop.tray
    },
    standIn,
    newHome: () => makeAppHome(desktop.root),
    startApp: async (startOptions = {}) => {
      const waitForTray = startOptions.waitForTray !== false
      const from = waitForTray ? desktop.tray.events.length : 0
      const app = await openApp(env, startOptions, ++starts)
      apps.push(app)
      // Started means: the page is there and the tray icon is on the host.
      if (waitForTray) {
        await desktop.tray
          .waitForEvent((e) => e.event === 'registered' && String(e.bus).includes(`-${app.pid}-`), { from })
          .catch((err: unknown) => {
            throw new Error(`${String(err)}; the application ${app.describeEnd()}\n--- fenik.log\n${app.log()}`)
          })
      }
      await app.waitUntil(
        () => app.evaluate(() => document.readyState === 'complete'),
        'waiting for the page to load',
      )
      return app
    },
    runSecondInstance: async (home, args = []) => {
      const output = join(desktop.root, `second-${++starts}.log`)
      const second = startProcess(env.build.executable, args, { env: { ...desktop.env, ...home.env }, output })
      try {
        const { code } = await within(second.ended, 'the second instance to end')
        return { code, output: readFileSync(output, 'utf8') }
      } finally {
        await stopProcess(second)
      }
    },
    close,
  }
  return env
}
