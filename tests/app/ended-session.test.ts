// A session that the page believes in and the service does not, in the real
// application against the stand-in: the account signed out everywhere from
// another device, a decision the API refuses even with a renewed token, an
// acknowledgement it refuses, and a start with an expired stored session
// while the auth service sends its headers and then nothing.

import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { DEMO_EMAIL } from '../e2e/stand-in'
import { cardMenu, openTab, rewriteState, SESSION_FILE, showAnew, showPopover, signInLink, texts, waitForText } from './popover-steps'
import { startAppTestEnv, type AppTestEnv, type RealApp, type StartAppOptions } from './real-app'

const SIGNED_OUT_LINE = "Zolva doesn't recognise this session. Sign in again."
const TAKEN_LINE = "In your pipeline. I'll remind you."
const UNREACHABLE_LINE = "I can't reach Zolva right now. I'll keep trying."
const ACKED_LINE = "Got it. I'll check 3 hours before."
const NO_ANSWER = 'The sign-in service did not answer in time. Check your connection and try again.'
// The start gives up on the service after two tries of 15 s each.
const START_WAIT_MS = 90_000
// The looks at the session come every 30 s, and one may still be waiting
// out a try of 15 s.
const LOOK_WAIT_MS = 120_000

let env: AppTestEnv
let running: RealApp | undefined

beforeAll(async () => {
  env = await startAppTestEnv()
})

afterAll(async () => {
  await env?.close()
})

beforeEach(async () => {
  expect((await env.standIn.control('POST', 'reset')).status).toBe(200)
})

// A running instance would take the next test's start over.
afterEach(async () => {
  await running?.stop()
  running = undefined
})

async function start(options?: StartAppOptions): Promise<RealApp> {
  running = await env.startApp(options)
  return running
}

// Signed in as the demo account from a sign-in link, its first state shown
// and its session kept in the data folder.
async function signedIn(options?: StartAppOptions): Promise<RealApp> {
  const app = await start({ ...options, args: [await signInLink(env, DEMO_EMAIL)] })
  await app.waitForSelector('.pop-head .lvl', { displayed: false })
  await app.waitUntil(() => app.home.readDataFile(SESSION_FILE), 'the session file')
  return app
}

function accessTokenOf(link: string): string {
  return new URLSearchParams(new URL(link).hash.slice(1)).get('access_token')!
}

describe('a session ended at the service', () => {
  it('goes to the gate when the popover is shown again after a sign-out everywhere, and its file is gone', async () => {
    const app = await signedIn()
    // Another device of the same account signs out everywhere.
    const other = accessTokenOf(await signInLink(env, DEMO_EMAIL))
    const out = await env.standIn.fetch('/auth/v1/logout?scope=global', {
      method: 'POST',
      headers: { apikey: 'local-anon-key', Authorization: `Bearer ${other}` },
    })
    expect(out.status).toBe(204)

    await showAnew(app)
    await waitForText(app, '#gateTitle', 'Sign in')
    await app.waitUntil(() => app.home.readDataFile(SESSION_FILE) === undefined, 'the session file to be removed')
    await app.waitForLog('[web] auth event SIGNED_OUT: no session')
    // The refusal was asked about once, and answered as a refusal.
    const renewals = (await env.standIn.journal()).filter((r) => r.path.startsWith('/auth/v1/token'))
    expect(renewals.map((r) => r.status)).toEqual([400])
  })
})

describe('a decision the API refuses', () => {
  it('answered 401 even with a renewed token, leaves no success line: the head says the session is not recognised', async () => {
    await rewriteState(env, DEMO_EMAIL)
    const app = await signedIn()
    // The demo account has a deadline within hours: the first state opens
    // Reminders, and a tab chosen before it would be switched away from.
    await waitForText(app, '.tab[aria-selected="true"]', /^Reminders/)
    await showPopover(env, app)
    await openTab(app, 'Finds')
    const [title] = await texts(app, 'article.find .f-title')
    expect(title).toBeDefined()

    expect((await env.standIn.control('POST', 'fail', { status: 401, path: '/api/fenik/events/', count: 1000 })).status).toBe(200)
    // "Take", the menu's first item.
    await cardMenu(env, app, title!, ['Down', 'Return'])
    await waitForText(app, '.pop-head .say', SIGNED_OUT_LINE)
    await app.waitUntil(async () => (await texts(app, 'article.find .f-title')).includes(title!), 'the card to come back')
    expect(await texts(app, '.pop-head .say')).not.toContain(TAKEN_LINE)

    // Each decision went once more after a renewal the service granted.
    const journal = await env.standIn.journal()
    const decisions = journal.filter((r) => r.method === 'POST' && r.path.endsWith('/decision'))
    expect(decisions.length).toBeGreaterThanOrEqual(2)
    expect(decisions.every((r) => r.status === 401)).toBe(true)
    expect(journal.some((r) => r.path.startsWith('/auth/v1/token') && r.status === 200)).toBe(true)
    // Still signed in: the session was renewed, not refused.
    expect(app.home.readDataFile(SESSION_FILE)).toBeDefined()
  })
})

describe('an acknowledgement the API refuses', () => {
  it('answered 503, leaves no success line: the head says Zolva cannot be reached, and "Got it" is back', async () => {
    const app = await signedIn()
    // The demo account's urgent reminder opens Reminders.
    await waitForText(app, '.tab[aria-selected="true"]', /^Reminders/)
    await showPopover(env, app)
    expect((await env.standIn.control('POST', 'fail', { status: 503, path: '/api/fenik/reminders/', count: 1000 })).status).toBe(200)

    await app.click('.rem.urgent .btn')
    await waitForText(app, '.pop-head .say', UNREACHABLE_LINE)
    await app.waitForSelector('.rem.urgent .btn')
    expect(await texts(app, '.pop-head .say')).not.toContain(ACKED_LINE)
    const acks = (await env.standIn.journal()).filter((r) => r.method === 'POST' && r.path.endsWith('/ack'))
    expect(acks.length).toBeGreaterThanOrEqual(1)
    expect(acks.every((r) => r.status === 503)).toBe(true)
  })
})

describe('a start while the auth service does not answer', () => {
  it('says so at the gate and that it keeps trying, keeps the session and the form, and signs in once the service answers', async () => {
    const first = await signedIn()
    const home = first.home
    await first.quit()
    running = undefined
    // The stored session's access token has expired.
    const stored = JSON.parse(home.readDataFile(SESSION_FILE)!.bytes.toString('utf8')) as Record<string, unknown>
    writeFileSync(join(home.dataDir, SESSION_FILE), JSON.stringify({ ...stored, expires_at: Math.floor(Date.now() / 1000) - 60 }), {
      mode: 0o600,
    })
    // Headers, and then nothing, for every renewal.
    expect((await env.standIn.control('POST', 'hang', { path: '/auth/v1/token', count: 1000 })).status).toBe(200)

    const app = await start({ home })
    const said = await app.waitUntil(
      () => app.evaluate(() => document.querySelector('.gate-wait[role="status"]')?.textContent ?? false),
      'the gate to say the service does not answer',
      START_WAIT_MS,
    )
    expect(said).toContain(NO_ANSWER)
    expect(said).toContain("I'll keep trying")
    expect(await app.evaluate(() => (document.getElementById('si-email') as HTMLInputElement | null)?.disabled)).toBe(false)
    expect(home.readDataFile(SESSION_FILE)).toBeDefined()

    // The service answers again.
    expect((await env.standIn.control('POST', 'reset')).status).toBe(200)
    await app.waitForSelector('.pop-head .lvl', { displayed: false, timeoutMs: LOOK_WAIT_MS })
    expect(await app.evaluate(() => document.querySelector('.gate-wait') === null)).toBe(true)
  }, 300_000)
})
