// The page as it ships, in a real browser against the local stand-in, outside
// the shell: the gate signs in with the printed code, the popover shows the
// pet's head and the finds, a pass goes to the server with the pet's answer,
// Settings has no version or launch-at-login row, and a reload shows the
// stored state at once while still signed in.

import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startPageWithStandIn, type PageWithStandIn } from './page-with-stand-in'
import { DEMO_EMAIL } from './stand-in'

let env: PageWithStandIn

beforeAll(async () => {
  env = await startPageWithStandIn({ name: 'popover-page' })
})

afterAll(async () => {
  await env?.close()
})

async function signIn(page: Page, email: string): Promise<void> {
  await page.getByRole('heading', { name: 'Sign in' }).waitFor()
  await page.locator('#si-email').fill(email)
  await page.getByRole('button', { name: 'Send code' }).click()
  await page.locator('#si-code').waitFor()
  const { code } = (await (await env.standIn.control('GET', `last-code?email=${encodeURIComponent(email)}`)).json()) as { code: string }
  await page.locator('#si-code').fill(code)
  await page.getByRole('button', { name: 'Sign in' }).click()
}

describe('the popover in a browser', () => {
  it('signs in, shows the finds, passes one, and keeps the session and state over a reload', async () => {
    const page = await env.browser.context.newPage()
    const pageErrors: Error[] = []
    page.on('pageerror', (error) => pageErrors.push(error))
    await page.goto(env.pages.origin + '/')
    await signIn(page, DEMO_EMAIL)

    // The demo account has an urgent deadline: Reminders opens first, once.
    const popover = page.getByRole('dialog', { name: 'Zolva Fenik' })
    await popover.getByRole('tab', { name: /^Reminders/, selected: true }).waitFor()
    expect(await popover.locator('.rem.urgent .btn').textContent()).toBe('Got it')
    // The first state ever shown on this machine: the pet's welcome.
    expect(await popover.locator('.say').textContent()).toMatch(/^\d+ tenders? fits? you already\.$/)
    await popover.getByRole('tab', { name: /^Finds/ }).click()
    expect(await popover.locator('.ph-name').textContent()).toBe('Fenik Level 3')
    expect(await popover.locator('.xp-txt').textContent()).toMatch(/^\d+ xp to level 4\. Take earns 10, Pass 3\.$/)
    const groups = Number((await popover.getByRole('tab', { name: /^Finds/ }).textContent())!.replace('Finds', ''))
    expect(groups).toBeGreaterThan(1)
    await expect.poll(() => popover.locator('article.find').count()).toBe(groups)

    const first = popover.locator('.find').first()
    const title = await first.locator('.f-title').textContent()
    await first.hover()
    await first.getByRole('button', { name: 'More' }).click()
    await first.getByRole('button', { name: 'Pass: Wrong region' }).click()
    await expect.poll(() => popover.locator('.say').textContent()).toBe('Noted. Fewer from that area.')
    await expect.poll(async () => (await env.standIn.journal()).some((r) => r.method === 'POST' && r.path.endsWith('/decision') && r.status === 200)).toBe(true)
    await expect.poll(() => popover.locator('.f-title').allTextContents()).not.toContain(title)

    await popover.getByRole('tab', { name: 'Settings' }).click()
    const settings = await popover.locator('.panel.me').textContent()
    expect(settings).toContain(`Signed in as${DEMO_EMAIL}`)
    expect(settings).not.toContain('Start at login')
    expect(settings).not.toContain('Version')

    // A reload: still signed in, and the stored state is on screen before the
    // first fetch has answered. The API's answers are held back far longer
    // than the waits below, so a slow machine cannot answer in between.
    await env.standIn.control('POST', 'delay', { ms: 30_000, count: 3 })
    await page.reload()
    await popover.getByRole('tab', { name: /^Finds/ }).click({ timeout: 10_000 })
    await popover.locator('article.find').first().waitFor({ timeout: 10_000 })
    expect(await popover.locator('.f-title').allTextContents()).not.toContain(title)
    expect(pageErrors).toEqual([])
  })
})
