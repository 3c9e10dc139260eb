// WebKitWebDriver, the W3C WebDriver server for WebKitGTK programs, and the
// session it opens on the application: the driver starts the executable
// (with --automation) and drives the web view the application hands it.

import { readFileSync } from 'node:fs'
import { freePort } from './ports.mjs'
import { descendants, startProcess, stopProcess, type Started } from './processes'
import { STEP_LIMIT_MS, waitFor } from './wait'

export { requestSession } from './webkit-session.mjs'

// The application it starts gets `env` (the desktop and the home).
export async function startWebKitDriver(env: NodeJS.ProcessEnv, output: string): Promise<{ driver: Started; port: number }> {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort()
    const driver = startProcess('WebKitWebDriver', [`--port=${port}`], { env, output })
    try {
      await waitFor(
        async () => (await fetch(`http://127.0.0.1:${port}/status`).catch(() => undefined))?.ok,
        'WebKitWebDriver to listen',
        STEP_LIMIT_MS,
        () => (driver.child.exitCode !== null || driver.child.signalCode !== null ? 'it ended' : undefined),
      )
      return { driver, port }
    } catch (err) {
      await stopProcess(driver)
      // Another process may have taken the free port in the meantime.
      if (attempt >= 3) throw err
    }
  }
}

// Whether `pid` is a process running `executable`.
export function runs(pid: number, executable: string): boolean {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0] === executable
  } catch {
    return false
  }
}

// The PID of the process under the driver that runs `executable`, once there is one.
export function findAppPid(driver: Started, executable: string): number | undefined {
  return descendants(driver.pid).find((candidate) => runs(candidate, executable))
}

// The status the shell above the application wrote to its exit file (the
// shell's own: 128 plus the signal for a killed process), once written.
export function readExitStatus(exitFile: string): number | undefined {
  try {
    return Number(readFileSync(exitFile, 'utf8').trim())
  } catch {
    return undefined
  }
}

// How the application under the driver ended, from its exit file: "running"
// while it runs.
export function describeEnd(exitFile: string, pid: number): string {
  const status = readExitStatus(exitFile)
  if (status !== undefined) return status > 128 ? `killed by signal ${status - 128}` : `exited with code ${status}`
  try {
    process.kill(pid, 0)
    return 'running'
  } catch {
    return 'ended'
  }
}
