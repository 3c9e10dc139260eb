// 20,000 snoozes stored for the signed-in account, in the real application:
// at the page's next start (a reload: web storage reaches the disk in its
// own time, and a quit right after writing may leave it behind) the popover
// opens on Reminders (the demo account has a deadline within hours) and the
// page answers within seconds, the Reminders tab drawing only the rows in
// view of the account's newest snoozes; the menu-bar pet goes on, and Sign
// Out from the tray removes the session file within seconds. The bounds below are the usual step limit of a wait, far
// below the minutes such a record once held the page for.

import { afterAll, beforeAll, expect, it } from 'vitest'
import { DEMO_EMAIL } from '../e2e/stand-in'
import { chooseTrayItem, SESSION_FILE, signInLink, waitForIconChanges, waitForText } from './popover-steps'
import { startAppTestEnv, type AppTestEnv, type RealApp } from './real-app'
import { STEP_LIMIT_MS, within } from './wait'

const SNOOZES = 20_000
// How long the page may take to answer after the start: what any step may
// take on a loaded machine, and far less than a page held by the record.
const ANSWER_MS = STEP_LIMIT_MS

let env: AppTestEnv
let app: RealApp

beforeAll(async () => {
  env = await startAppTestEnv()
})

afterAll(async () => {
  await env?.close()
})

it('starts with 20,000 stored snoozes answering within seconds, and signs out within seconds', async () => {
  app = await env.startApp({ args: [await signInLink(env, DEMO_EMAIL)] })
  await app.waitForSelector('.pop-head .lvl', { displayed: false })
  // The account the stored copy of the state was fetched for owns the snoozes.
  const user = await app.waitUntil(
    () => app.evaluate(() => (JSON.parse(window.localStorage.getItem('fenik:state') ?? 'null') as { user?: string } | null)?.user),
    'the stored copy of the state',
  )
  // About 4 MB, oldest first, each coming back a minute after the one before.
  const seeded = await app.evaluate(
    (count: number, account: string) => {
      const now = Date.now()
      const entries = Array.from({ length: count }, (_, i) => ({
        id: `ev-snoozed-${i}`,
        title: `Snoozed tender ${i}: municipal roads`,
        url: `https://zolva.example/t/${i}`,
        country: 'LV',
        until: new Date(now + 86_400_000 + i * 60_000).toISOString(),
        account,
      }))
      const text = JSON.stringify(entries)
      window.localStorage.setItem('fenik:snoozed', text)
      return text.length
    },
    SNOOZES,
    user,
  )
  expect(seeded).toBeGreaterThan(3_500_000)

  // The page starts again; until it has, it may not answer at all.
  await app.evaluate(() => void setTimeout(() => window.location.reload(), 0))
  const start = Date.now()
  // The page answers: the popover stands on Reminders with rows of the
  // newest snoozes, only those in and near the view rendered.
  const shown = await within(
    app.waitUntil(
      () =>
        app
          .evaluate(() => {
            const tab = document.querySelector('.tab[aria-selected="true"]')?.textContent ?? ''
            const snoozed = [...document.querySelectorAll('.rem.snoozed .rem-s')].map((row) => row.textContent ?? '')
            return tab.startsWith('Reminders') && snoozed.length > 0 && { rows: document.querySelectorAll('.rem').length, first: snoozed[0]! }
          })
          .catch(() => undefined),
      'the Reminders tab with the snoozes',
      ANSWER_MS,
    ),
    'the page to answer',
    ANSWER_MS,
  )
  expect(shown.rows).toBeLessThan(100)
  // The account's newest 500 are kept: the first shown is the 500th from last.
  expect(shown.first).toMatch(new RegExp(`^Snoozed tender ${SNOOZES - 500}:`))
  await within(waitForIconChanges(env, app, 3), 'the icon to go on changing', ANSWER_MS)

  expect(app.home.readDataFile(SESSION_FILE)).toBeDefined()
  await chooseTrayItem(env, app, 'Sign Out')
  await within(
    app.waitUntil(() => app.home.readDataFile(SESSION_FILE) === undefined, 'the session file to go', ANSWER_MS),
    'the session file to go',
    ANSWER_MS,
  )
  await waitForText(app, '#gateTitle', 'Sign in')
  // Not a timing bound: what the log says if this ever creeps up.
  console.info(`large-snoozes: answered and signed out ${Date.now() - start} ms after the start`)
})
