// Renewing the session in the real application: with short-lived tokens every
// refresh cycle renews it, once, whether the popover was shown or hidden in
// between, so a service that takes each refresh token once keeps the session.

import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL } from '../e2e/stand-in'
import { showPopover, signInLink, waitForHidden } from './popover-steps'
import { startAppTestEnv, type AppTestEnv, type RealApp } from './real-app'

const REFRESHED = '[web] auth event TOKEN_REFRESHED: session'
// The session is looked at every 30 s; a second refresh of the same look
// follows the first within a round trip.
const SAME_CYCLE_S = 10

let env: AppTestEnv
let app: RealApp | undefined

beforeAll(async () => {
  env = await startAppTestEnv()
})

afterAll(async () => {
  await app?.stop()
  await env?.close()
})

// The whole seconds of the log's lines that match, oldest first.
function secondsOf(log: string, match: string): number[] {
  return log
    .split('\n')
    .filter((line) => line.includes(match))
    .map((line) => Number(line.split(' ', 1)[0]))
}

function refreshRequests(journal: { method: string; path: string }[]): number {
  return journal.filter((r) => r.method === 'POST' && r.path === '/auth/v1/token?grant_type=refresh_token').length
}

describe('renewing the session', () => {
  it('renews short-lived tokens once per cycle, after the popover was shown and hidden, and stays signed in', async () => {
    // Every token from here on lasts 100 s: each look, 30 s after the last
    // renewal, finds the session close to its end and renews it.
    expect((await env.standIn.control('POST', 'rotate-tokens', { lifetime: 100 })).status).toBe(200)
    app = await env.startApp({ args: [await signInLink(env, DEMO_EMAIL)] })
    await app.waitForSelector('.pop-head .lvl', { displayed: false })
    await showPopover(env, app)
    expect((await app.invoke('hide_popover')).ok).toBe(true)
    await waitForHidden(app)

    const before = secondsOf(app.log(), REFRESHED).length
    const requestsBefore = refreshRequests(await env.standIn.journal())
    // Three renewals: a minute and more of cycles.
    await app.waitForLog(REFRESHED, { count: before + 3, timeoutMs: 150_000 })
    const renewed = secondsOf(app.log(), REFRESHED).slice(before)
    const gaps = renewed.slice(1).map((at, i) => at - renewed[i]!)
    expect(gaps.filter((gap) => gap < SAME_CYCLE_S), `seconds between renewals: ${gaps.join(', ')}`).toEqual([])
    // Each renewal was one request to the service, and the service took it.
    const requests = refreshRequests(await env.standIn.journal()) - requestsBefore
    expect(requests).toBe(secondsOf(app.log(), REFRESHED).length - before)
    expect(app.log()).not.toContain('auth event SIGNED_OUT')

    // Still signed in with the last token: showing the popover fetches the
    // state with it.
    const shownFrom = (await env.standIn.journal()).length
    await showPopover(env, app)
    const fetched = await app.waitUntil(
      async () => (await env.standIn.journal()).slice(shownFrom).find((r) => r.path === '/api/fenik/state'),
      'the state to be fetched',
    )
    expect([200, 304]).toContain(fetched.status)
    expect(await app.evaluate(() => document.querySelector('section.onb') === null)).toBe(true)
  }, 240_000)
})
