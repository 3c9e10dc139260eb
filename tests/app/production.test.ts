// A production build carries no automation: the code that allows it is not
// in the executable, and started with --automation under WebKitWebDriver it
// gives the driver no session and says in its log that it ignored the flag.

import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { appBuild, appTestsRequired, PRODUCTION_APP_VARIABLE, type AppBuild } from './app-build'
import { makeAppHome } from './app-home'
import { startDesktop, type Desktop } from './desktop'
import { descendants, killPids, stopProcess, type Started } from './processes'
import { sleep, waitFor } from './wait'
import { findAppPid, requestSession, runs, startWebKitDriver } from './webkit-driver'

const given = process.env[PRODUCTION_APP_VARIABLE]
const NO_SESSION_GRACE_MS = 10_000
if (!given && !appTestsRequired()) {
  console.warn(`tests/app/production.test.ts: skipped because ${PRODUCTION_APP_VARIABLE} is not set (make test sets it)`)
}

describe.skipIf(!given && !appTestsRequired())('a production build', () => {
  let build: AppBuild
  let desktop: Desktop
  let driver: Started | undefined
  let appPid = 0

  beforeAll(async () => {
    build = appBuild(given, PRODUCTION_APP_VARIABLE)
    desktop = await startDesktop()
  })

  afterAll(async () => {
    if (appPid && runs(appPid, build.executable)) await killPids([appPid, ...descendants(appPid)])
    if (driver) await stopProcess(driver)
    await desktop?.close()
  })

  it('was configured without automation and does not even link WebKit\'s automation', () => {
    expect(build.automation).toBe(false)
    const imported = execFileSync('nm', ['-D', '--undefined-only', build.executable], { encoding: 'utf8' })
    expect(imported).toContain('webkit_web_context_new')
    expect(imported).not.toMatch(/automation/)
  })

  it('started with --automation gives WebKitWebDriver no session and logs that it ignores the flag', async () => {
    const home = makeAppHome(desktop.root)
    const started = await startWebKitDriver({ ...desktop.env, ...home.env }, join(desktop.root, 'driver.log'))
    driver = started.driver
    let outcome = 'no session'
    requestSession(started.port, build.executable, ['--automation'], join(home.root, 'exit')).then(
      () => (outcome = 'a session was opened'),
      (err: unknown) => (outcome = `the driver gave up: ${String(err)}`),
    )
    appPid = await waitFor(() => findAppPid(started.driver, build.executable), 'the driver to start the application')
    await waitFor(() => home.readLog().includes('[web] boot '), 'the page to boot')
    expect(home.readLog()).toContain('[shell] --automation ignored: this build does not allow automation\n')
    expect(home.readLog()).not.toContain('automation allowed')

    // WebKit answers nothing when automation is not allowed, so the driver
    // just waits. A build that allows it has its session within a second or
    // two of the boot line; this one must still have none well after.
    await sleep(NO_SESSION_GRACE_MS)
    expect(outcome).toBe('no session')
    // And the application runs on, as it would have without the flag.
    expect(() => process.kill(appPid, 0)).not.toThrow()
  })
})
