// The front end's core in a real browser against the local stand-in: a test
// page signs in with an e-mailed code through the auth client library, the
// state query fetches the state, an unchanged state costs a 304, and a
// decision is posted and followed by a fresh fetch of the state.

import { fileURLToPath } from 'node:url'
import type { ConsoleMessage, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startPageWithStandIn, type PageWithStandIn } from './page-with-stand-in'
import { DEMO_EMAIL } from './stand-in'

interface Snapshot {
  status: string
  fetching: boolean
  error: string | null
  versions: number
  events: string[]
  cards: string[]
  stats: { pending: number; taken: number; passed: number; snoozed: number }
  xp: number
}

// What the test page puts on its window (see tests/web/harness/main.tsx).
interface HarnessWindow {
  harness?: {
    sendCode: (email: string) => Promise<void>
    verifyCode: (email: string, code: string) => Promise<void>
    decide: (input: { id: string; body: { decision: string } }) => Promise<{ profile: { xp: number } }>
    snapshot: () => Snapshot | null
  }
}

const HARNESS = fileURLToPath(new URL('../web/harness/', import.meta.url))

let env: PageWithStandIn

beforeAll(async () => {
  env = await startPageWithStandIn({ name: 'core-harness', root: HARNESS })
})

afterAll(async () => {
  await env?.close()
})

function snapshot(page: Page): Promise<Snapshot | null> {
  return page.evaluate(() => (window as unknown as HarnessWindow).harness?.snapshot() ?? null)
}

describe('the core against the stand-in', () => {
  it('signs in, fetches the state, gets 304 for an unchanged state, posts a decision and refetches', async () => {
    const page = await env.browser.context.newPage()
    const consoleLines: ConsoleMessage[] = []
    const pageErrors: Error[] = []
    page.on('console', (message) => consoleLines.push(message))
    page.on('pageerror', (error) => pageErrors.push(error))
    await page.goto(env.pages.origin + '/')
    await page.waitForFunction(() => (window as unknown as HarnessWindow).harness !== undefined)

    // Sign in with the code the stand-in "mails" (prints and keeps for tests).
    await page.evaluate((email) => (window as unknown as HarnessWindow).harness!.sendCode(email), DEMO_EMAIL)
    const { code } = (await (await env.standIn.control('GET', `last-code?email=${DEMO_EMAIL}`)).json()) as { code: string }
    await page.evaluate(([email, otp]) => (window as unknown as HarnessWindow).harness!.verifyCode(email!, otp!), [DEMO_EMAIL, code])

    await page.waitForFunction(() => ((window as unknown as HarnessWindow).harness?.snapshot()?.events.length ?? 0) > 0)
    const first = (await snapshot(page))!
    expect(first.events).toContain('ev/EE/2025-0118')
    expect(first.cards[0]).toBe('ev-1041')
    expect(first.xp).toBe(85)
    await expect.poll(async () => (await env.standIn.journal()).some((r) => r.method === 'POST' && r.path === '/api/fenik/device' && r.status === 200)).toBe(true)

    // Coming back to the page refetches. The device registration may have
    // changed the state after the first fetch, so the first refresh may bring
    // it whole; the next one finds it unchanged: a 304, and the page keeps the
    // very state object it had.
    const stateAnswersFrom = async (from: number) => (await env.standIn.journal()).slice(from).filter((r) => r.path === '/api/fenik/state')
    const refreshed = (await env.standIn.journal()).length
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')))
    await expect.poll(async () => (await stateAnswersFrom(refreshed)).length).toBe(1)
    await expect.poll(async () => (await snapshot(page))?.fetching).toBe(false)
    const versions = (await snapshot(page))!.versions
    const revalidated = (await env.standIn.journal()).length
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')))
    await expect.poll(() => stateAnswersFrom(revalidated)).toEqual([
      { method: 'GET', path: '/api/fenik/state', status: 304, conditional: true },
    ])
    await expect.poll(async () => (await snapshot(page))?.fetching).toBe(false)
    expect((await snapshot(page))!.versions).toBe(versions)

    const before = (await env.standIn.journal()).length
    const decided = await page.evaluate(() =>
      (window as unknown as HarnessWindow).harness!.decide({ id: 'ev/EE/2025-0118', body: { decision: 'take' } }),
    )
    expect(decided.profile.xp).toBe(95)

    await expect.poll(async () => (await snapshot(page))?.events.includes('ev/EE/2025-0118')).toBe(false)
    const after = (await env.standIn.journal()).slice(before)
    expect(after[0]).toEqual({ method: 'POST', path: '/api/fenik/events/ev%2FEE%2F2025-0118/decision', status: 200, conditional: false })
    // The write dropped the entity tag: the state comes back whole.
    await expect.poll(async () => (await env.standIn.journal()).slice(before + 1).find((r) => r.path === '/api/fenik/state')).toEqual({
      method: 'GET',
      path: '/api/fenik/state',
      status: 200,
      conditional: false,
    })
    await expect.poll(async () => (await snapshot(page))?.stats.taken).toBe(first.stats.taken + 1)
    const last = (await snapshot(page))!
    expect(last.stats.pending).toBe(first.stats.pending - 1)
    expect(last.xp).toBe(95)
    expect(last.status).toBe('success')

    const lines = consoleLines.map((m) => m.text())
    expect(lines).toContainEqual(expect.stringMatching(/^\[fenik\] GET \/api\/fenik\/state -> 200 in \d+ ms$/))
    expect(lines).toContainEqual(
      expect.stringMatching(/^\[fenik\] POST \/api\/fenik\/events\/ev%2FEE%2F2025-0118\/decision -> 200 in \d+ ms$/),
    )
    expect(pageErrors).toEqual([])
    expect(consoleLines.filter((m) => m.type() === 'error').map((m) => m.text())).toEqual([])
    await page.close()
  })
})
