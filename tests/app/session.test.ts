// Signing in inside the real application: the gate's form with the code the
// stand-in prints, the session file it leaves in the data folder, a restart
// that finds it, a named pipe in its place, sign-in links handed over by a
// second start or given at the first, Escape on the gate, a code check the
// service never answers, and a sign-out while the service is down.

import { execFileSync } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL } from '../e2e/stand-in'
import { SESSION_FILE, showPopover, signInLink } from './popover-steps'
import { startAppTestEnv, type AppHome, type AppTestEnv, type RealApp } from './real-app'

const ESCAPE = '\uE00C'
// What the form says when the service leaves a request unanswered past the
// page's time limit (15 s); the wait for it only guards against a hang.
const NO_ANSWER = 'The sign-in service did not answer in time. Check your connection and try again.'
const NO_ANSWER_WAIT_MS = 60_000

let env: AppTestEnv

beforeAll(async () => {
  env = await startAppTestEnv()
})

afterAll(async () => {
  await env?.close()
})

function popoverShown(app: RealApp): Promise<boolean> {
  return app.evaluate(() => document.visibilityState === 'visible')
}

// The gate's form, once the page knows nobody is signed in.
async function waitForGate(app: RealApp): Promise<void> {
  await app.waitForLog('[web] getSession: none')
  await app.waitForSelector('#si-email', { displayed: false })
}

function gateShown(app: RealApp): Promise<boolean> {
  return app.evaluate(() => document.querySelector('section.onb') !== null)
}

// The code the stand-in printed for the address since `from` lines of output.
function printedCode(email: string, from: number): string | undefined {
  const prefix = `[devserver] one-time code for ${email}: `
  return env.standIn.output.slice(from).find((line) => line.startsWith(prefix))?.slice(prefix.length)
}

// Asks for a code for the demo account in the form, and reads it where the
// stand-in prints it; the form then waits for the code.
async function askForCode(app: RealApp): Promise<string> {
  const from = env.standIn.output.length
  await app.type('#si-email', DEMO_EMAIL)
  await app.click('form.signin button[type="submit"]')
  await app.waitForSelector('#si-code')
  return app.waitUntil(() => printedCode(DEMO_EMAIL, from), 'the stand-in to print the code')
}

describe('sign-in links and the gate', () => {
  let running: RealApp | undefined

  // A running instance would take the next test's start over.
  afterEach(async () => {
    await running?.stop()
    running = undefined
  })

  async function start(options?: Parameters<AppTestEnv['startApp']>[0]): Promise<RealApp> {
    running = await env.startApp(options)
    return running
  }

  it('signs in from a link handed to a second start, and shows the popover', async () => {
    const app = await start()
    await waitForGate(app)
    expect(await popoverShown(app)).toBe(false)

    const second = await env.runSecondInstance(app.home, [await signInLink(env, DEMO_EMAIL)])
    expect(second.code).toBe(0)
    await app.waitForLog('[web] auth event SIGNED_IN: session')
    await app.waitUntil(() => popoverShown(app), 'the popover to show')
    await app.waitUntil(async () => !(await gateShown(app)), 'the gate to go')
    expect(app.home.readDataFile(SESSION_FILE)?.mode).toBe(0o600)
  })

  // A named pipe that nobody writes to, in the session file's place, is no
  // session: the gate comes at once, not "One moment…" until someone writes.
  it('shows the gate when a named pipe stands where the session file goes', async () => {
    const home = env.newHome()
    mkdirSync(home.dataDir, { recursive: true })
    execFileSync('mkfifo', [join(home.dataDir, SESSION_FILE)])
    const app = await start({ home })
    await waitForGate(app)
    expect(app.log()).toContain('[shell] session load (file): empty (not a regular file)')
  })

  it("shows a link's error_description in the form", async () => {
    const link = 'zolva-fenik://auth#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired'
    const app = await start({ args: [link] })
    await waitForGate(app)
    await app.waitForSelector('form.signin .form-err[role="alert"]', { displayed: false })
    expect(await app.evaluate(() => document.querySelector('.form-err')?.textContent)).toBe('Email link is invalid or has expired')
  })

  it('hides the popover on Escape', async () => {
    const app = await start()
    await waitForGate(app)
    await showPopover(env, app)
    await app.driver.elementSendKeys(await app.waitForSelector('#si-email'), ESCAPE)
    await app.waitUntil(async () => !(await popoverShown(app)), 'the popover to hide')
    expect(await gateShown(app)).toBe(true)
  })
})

describe('a code check that the service never answers', () => {
  let app: RealApp | undefined

  afterAll(async () => {
    await app?.stop()
  })

  it('gives up at the time limit with a message, and the next try signs in', async () => {
    app = await env.startApp()
    await waitForGate(app)
    await showPopover(env, app)

    const code = await askForCode(app)
    await app.type('#si-code', code)

    // Headers, then nothing, for as long as the client waits.
    expect((await env.standIn.control('POST', 'hang', { path: '/auth/v1/verify', count: 1 })).status).toBe(200)
    await app.click('form.signin button[type="submit"]')
    const submit = (): Promise<string | undefined> =>
      app!.evaluate(() => document.querySelector('form.signin button[type="submit"]')?.textContent ?? undefined)
    expect(await submit()).toBe('Signing in…')

    await app.waitForSelector('form.signin .form-err[role="alert"]', { timeoutMs: NO_ANSWER_WAIT_MS })
    expect(await app.evaluate(() => document.querySelector('.form-err')?.textContent)).toBe(NO_ANSWER)
    expect(await submit()).toBe('Sign in')
    expect(await app.evaluate(() => (document.getElementById('si-code') as HTMLInputElement).value)).toBe(code)
    expect(await gateShown(app)).toBe(true)

    // The same code, sent again, is answered.
    await app.click('form.signin button[type="submit"]')
    await app.waitForLog('[web] auth event SIGNED_IN: session')
    await app.waitUntil(async () => !(await gateShown(app!)), 'the gate to go')
    const verifies = (await env.standIn.journal()).filter((r) => r.path.startsWith('/auth/v1/verify'))
    expect(verifies.map((r) => r.status)).toEqual([200, 200])
  })
})

describe('signing in with a code, and staying signed in', () => {
  let home: AppHome
  let app: RealApp

  afterAll(async () => {
    await app?.stop()
  })

  it('signs in with the printed code and keeps the session in a file only its owner can read', async () => {
    app = await env.startApp()
    home = app.home
    await waitForGate(app)
    await showPopover(env, app)

    const code = await askForCode(app)
    await app.type('#si-code', `${code.slice(0, 3)} ${code.slice(3)}`)
    await app.click('form.signin button[type="submit"]')

    await app.waitForLog('[web] auth event SIGNED_IN: session')
    await app.waitUntil(async () => !(await gateShown(app)), 'the gate to go')
    const file = await app.waitUntil(() => home.readDataFile(SESSION_FILE), 'the session file')
    expect(file.mode).toBe(0o600)
    expect(JSON.parse(file.bytes.toString('utf8'))).toMatchObject({ user: { email: DEMO_EMAIL } })
    expect(app.log()).toContain('[shell] session save (file): ok')
  })

  it('is still signed in after a restart, without the form', async () => {
    await app.quit()
    app = await env.startApp({ home })
    await app.waitForLog(`[web] getSession: session for ${DEMO_EMAIL}`)
    expect(app.log()).toContain('[shell] session load (file): found')
    expect(await gateShown(app)).toBe(false)
    expect(await app.evaluate(() => document.getElementById('si-email') === null)).toBe(true)
  })

  // Last in the file: it stops the stand-in.
  it('signs out from the tray menu with the service down, and the session file is gone', async () => {
    await app.waitUntil(async () => (await env.tray.menu()).some((i) => i.label === 'Sign Out' && i.enabled), 'Sign Out to be enabled')
    await env.standIn.close()
    await env.tray.clickMenuItem('Sign Out')
    await app.waitForLog('[web] auth event SIGNED_OUT: no session')
    await app.waitUntil(() => home.readDataFile(SESSION_FILE) === undefined, 'the session file to be removed')
    await app.waitForSelector('#si-email', { displayed: false })
  })
})
