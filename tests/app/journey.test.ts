// The whole product as a user lives it, in the real application on a private
// desktop with the local stand-in, the test tray host and a test notification
// service: sign-in, the popover and the menu-bar pet, a new find announced,
// decisions from the native card menu, Reminders and Settings, the tray
// menu's pause and search, a restart, and a sign-out after which a second
// account sees nothing of the first. The steps run in order and share the app.

import { execFile } from 'node:child_process'
import { readdirSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL } from '../e2e/stand-in'
import { startAppTestEnv, type AppHome, type AppTestEnv, type HostEvent, type RealApp } from './real-app'

const SECOND_EMAIL = 'test@zolva.example'
const PRESS_KEYS = fileURLToPath(new URL('./press-keys.py', import.meta.url))
const NEW_FIND = {
  id: 'ev-journey-1',
  title: 'Footbridge over the Daugava',
  value: 1_250_000,
}

interface JournalEntry {
  method: string
  path: string
  status: number
}

let env: AppTestEnv
let home: AppHome
let app: RealApp

beforeAll(async () => {
  env = await startAppTestEnv({ notifications: true })
  home = env.newHome()
})

afterAll(async () => {
  await env?.close()
})

async function journal(): Promise<JournalEntry[]> {
  const { requests } = (await (await env.standIn.control('GET', 'requests')).json()) as { requests: JournalEntry[] }
  return requests
}

async function posted(pathEnd: string): Promise<number> {
  return (await journal()).filter((r) => r.method === 'POST' && r.path.endsWith(pathEnd) && r.status === 200).length
}

function text(css: string): Promise<string | null> {
  return app.evaluate((selector: string) => document.querySelector(selector)?.textContent ?? null, css)
}

function texts(css: string): Promise<string[]> {
  return app.evaluate((selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent ?? ''), css)
}

async function waitForText(css: string, expected: string | RegExp): Promise<string> {
  return app.waitUntil(async () => {
    const found = await text(css)
    const matches = found !== null && (typeof expected === 'string' ? found === expected : expected.test(found))
    return matches ? found : undefined
  }, `"${css}" to read ${String(expected)}`)
}

const IGNORED_CLICK = 'tray click ignored'

function ignoredClicks(): number {
  return app.log().split('\n').filter((line) => line.includes(IGNORED_CLICK)).length
}

// A click on the icon right after the popover lost the focus is ignored, as
// it would be on a desktop; the user clicks again.
async function showPopover(): Promise<void> {
  if (await app.evaluate(() => document.visibilityState === 'visible')) return
  for (;;) {
    const ignored = ignoredClicks()
    await env.tray.activate()
    const shown = await app.waitUntil(async () => {
      if (ignoredClicks() > ignored) return 'ignored'
      return (await app.evaluate(() => document.visibilityState === 'visible' && document.hasFocus())) && 'shown'
    }, 'the popover to show')
    if (shown === 'shown') return
  }
}

async function openTab(name: string): Promise<void> {
  await app.evaluate((label: string) => {
    const tab = [...document.querySelectorAll<HTMLButtonElement>('.tab')].find((t) => t.firstChild?.textContent === label)
    tab?.click()
  }, name)
  await app.waitUntil(
    () => app.evaluate((label: string) => document.querySelector('.tab[aria-selected="true"]')?.firstChild?.textContent === label, name),
    `the ${name} tab`,
  )
}

async function signIn(email: string): Promise<void> {
  await showPopover()
  await app.waitForSelector('#si-email')
  await app.type('#si-email', email)
  await app.click('.signin .btn.primary')
  await app.waitForSelector('#si-code')
  // The stand-in prints the code instead of mailing it.
  const { code } = (await (await env.standIn.control('GET', `last-code?email=${encodeURIComponent(email)}`)).json()) as { code: string }
  await app.type('#si-code', code)
  await app.click('.signin .btn.primary')
  await app.waitForSelector('.pop-head .lvl')
}

type StateDocument = Record<string, unknown> & { profile: { settings: Record<string, unknown> }; events: unknown[] }

// Rewrites an account's state on the stand-in. Its quiet hours (22:00 to
// 07:00 in the fixture) never begin afterwards: at night they would put the
// pet to sleep whatever mood a test expects, so the journey runs the same at
// any time of day.
async function rewriteState(email: string, change: (state: StateDocument) => void = () => undefined): Promise<void> {
  const session = await env.standIn.signIn(email)
  const state = (await (await env.standIn.api('/state', session.access_token)).json()) as StateDocument
  delete state.generated_at
  state.profile.settings.quiet_hours = { start: '00:00', end: '00:00' }
  change(state)
  const put = await env.standIn.control('PUT', 'state', { email, state })
  expect(put.status).toBe(200)
}

// The native menu the card opens on a right-click, answered with keys.
async function cardMenu(title: string, keys: string[]): Promise<void> {
  const opened = await app.evaluate((wanted: string) => {
    const card = [...document.querySelectorAll<HTMLElement>('article.find')].find((c) => c.querySelector('.f-title')?.textContent === wanted)
    if (!card) return false
    const box = card.getBoundingClientRect()
    card.dispatchEvent(
      new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: box.left + 40, clientY: box.top + 20 }),
    )
    return true
  }, title)
  expect(opened).toBe(true)
  // The keys go to the menu once it holds the keyboard.
  await promisify(execFile)('python3', [PRESS_KEYS, '--after-grab', ...keys], { env: env.desktop.env })
}

// The menu under a card's "More" button, opened and answered with the keyboard
// (or a click, "click@X,Y"), as a user without a mouse over the card does.
async function moreMenu(title: string, keys: string[]): Promise<void> {
  const focused = await app.evaluate((wanted: string) => {
    const card = [...document.querySelectorAll<HTMLElement>('article.find')].find((c) => c.querySelector('.f-title')?.textContent === wanted)
    const more = card?.querySelector<HTMLButtonElement>('button[aria-label="More"]')
    more?.focus()
    return more !== undefined && more !== null && document.activeElement === more
  }, title)
  expect(focused).toBe(true)
  const run = promisify(execFile)
  await run('python3', [PRESS_KEYS, 'Return'], { env: env.desktop.env })
  await run('python3', [PRESS_KEYS, '--after-grab', ...keys], { env: env.desktop.env })
}

function focusLosses(): number {
  return app.log().split('\n').filter((line) => line.includes('[shell] focus lost -> hidden')).length
}

// The tray menu's Quit. The process may end before it answers the menu's
// click on the bus, so only its ending counts.
async function quit(): Promise<void> {
  await env.tray.clickMenuItem('Quit Zolva Fenik').catch(() => undefined)
  // Its exit status is written once it has ended.
  const deadline = Date.now() + 30_000
  while (app.exitCode() === undefined) {
    if (Date.now() > deadline) throw new Error(`the application did not quit: ${app.describeEnd()}`)
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
  expect(app.exitCode()).toBe(0)
}

async function trayLabel(): Promise<unknown> {
  return (await env.tray.properties()).XAyatanaLabel
}

async function menuItem(label: string) {
  return (await env.tray.menu()).find((item) => item.label === label)
}

function iconUpdates(from: number): HostEvent[] {
  return env.tray.events.slice(from).filter((e) => e.event === 'signal' && e.member === 'NewIcon')
}

describe('a day with Zolva Fenik', () => {
  it('starts at the sign-in gate', async () => {
    app = await env.startApp({ home })
    await app.waitForLog('[web] boot ')
    await waitForText('#gateTitle', 'Sign in')
    expect(await trayLabel()).toBe('')
  })

  it('signs in with the printed code: the popover shows the pet, its level and the finds', async () => {
    await rewriteState(DEMO_EMAIL)
    const from = env.tray.events.length
    await signIn(DEMO_EMAIL)
    await waitForText('.ph-name', 'Fenik Level 3')
    // The first state this machine ever shows: the welcome.
    const welcome = await env.tray.waitForEvent((e) => e.event === 'notify', { from })
    expect(welcome.summary).toBe('Fenik is set up')
    expect(welcome.body).toMatch(/^Found \d+ tenders that fit you\.$/)
    expect(await app.evaluate(() => document.querySelector('.pet-big .orb') !== null)).toBe(true)
    // The demo account has a deadline within hours: Reminders opens first.
    await waitForText('.tab[aria-selected="true"]', /^Reminders/)
    await openTab('Finds')
    expect((await texts('article.find .f-title')).length).toBeGreaterThan(1)
    expect(await menuItem('Sign Out')).toMatchObject({ enabled: true })
  })

  it('animates the menu-bar icon and titles it after the mood', async () => {
    const from = env.tray.events.length
    await app.waitUntil(() => iconUpdates(from).length >= 3, 'the tray icon to change three times')
    // Worried about the deadline: the title is its countdown.
    const countdown = await app.evaluate(() => document.querySelector('.rem.urgent .rem-when')?.firstChild?.textContent ?? null)
    await openTab('Reminders')
    const big = await app.evaluate(() => document.querySelector('.rem.urgent .rem-when')?.firstChild?.textContent ?? null)
    expect(big ?? countdown).toMatch(/^\d+[hm]$/)
    await app.waitUntil(async () => (await trayLabel()) === big, `the tray title to read ${String(big)}`)
    await openTab('Finds')
  })

  it('announces a find added on the stand-in at the next refetch', async () => {
    await rewriteState(DEMO_EMAIL, (state) => {
      state.events.unshift({
        id: NEW_FIND.id,
        kind: 'find',
        title: NEW_FIND.title,
        fit: 91,
        created_at: new Date().toISOString(),
        seen_at: null,
        tender: {
          id: 'LV-2026-7001',
          title: NEW_FIND.title,
          buyer: 'Riga City Council',
          country: 'LV',
          value: NEW_FIND.value,
          currency: 'EUR',
          deadline: new Date(Date.now() + 20 * 86_400_000).toISOString(),
        },
      })
    })

    const from = env.tray.events.length
    // Hidden and shown again: the window's focus brings the next fetch.
    await showPopover()
    expect((await app.invoke('hide_popover')).ok).toBe(true)
    await app.waitUntil(() => app.evaluate(() => document.visibilityState === 'hidden'), 'the popover to hide')
    await showPopover()
    const note = await env.tray.waitForEvent((e) => e.event === 'notify', { from })
    expect({ summary: note.summary, body: note.body }).toEqual({
      summary: 'New match, fit 91',
      body: `${NEW_FIND.title}. \u{1F1F1}\u{1F1FB} €1,250,000`,
    })
    await app.waitUntil(async () => (await texts('article.find .f-title')).includes(NEW_FIND.title), 'the new card')
  })

  it('snoozes from a card\'s "More" menu with the keyboard while the popover stays, with the reply and the card gone', async () => {
    await showPopover()
    const titles = (await texts('article.find .f-title')).filter((t) => t !== NEW_FIND.title)
    const snoozed = titles[titles.length - 1]!
    const losses = focusLosses()

    await moreMenu(snoozed, ['Down', 'Right', 'Return'])
    await waitForText('.say', 'Back in an hour. It waits in Reminders.')
    await app.waitUntil(async () => !(await texts('article.find .f-title')).includes(snoozed), 'the card to leave')
    // The menu belonged to the popover: shown all along, the keyboard back in it.
    await app.waitUntil(() => app.evaluate(() => document.hasFocus()), 'the keyboard back in the popover')
    expect(await app.evaluate(() => document.visibilityState)).toBe('visible')
    expect(focusLosses()).toBe(losses)
  })

  it('takes, passes with a reason and snoozes from the native card menu, chosen with the keyboard', async () => {
    const titles = (await texts('article.find .f-title')).filter((t) => t !== NEW_FIND.title)
    const [taken, passed, snoozed] = titles as [string, string, string]
    const decisions = await posted('/decision')

    await cardMenu(taken, ['Down', 'Return'])
    await waitForText('.say', "In your pipeline. I'll remind you.")
    await cardMenu(passed, ['Down', 'Down', 'Right', 'Down', 'Return'])
    await waitForText('.say', 'Noted. This size ranks lower now.')
    await cardMenu(snoozed, ['Down', 'Down', 'Down', 'Right', 'Return'])
    await waitForText('.say', 'Back in an hour. It waits in Reminders.')

    await app.waitUntil(async () => (await posted('/decision')) > decisions + 2, 'the three decisions at the stand-in')
    const left = await texts('article.find .f-title')
    expect(left).not.toContain(taken)
    expect(left).not.toContain(passed)
    expect(left).not.toContain(snoozed)

    await openTab('Reminders')
    expect(await texts('.rem.snoozed .rem-s')).toContain(snoozed)
    expect(await app.evaluate(() => document.visibilityState)).toBe('visible')
  })

  it('closes a card\'s menu and then the popover on a click outside both', async () => {
    await openTab('Finds')
    const [title] = await texts('article.find .f-title')
    const losses = focusLosses()
    // The popover stands under the icon at 700,5: the screen's lower left is
    // outside it and its menu.
    await moreMenu(title!, ['click@100,700'])
    await app.waitUntil(() => app.evaluate(() => document.visibilityState === 'hidden'), 'the popover to hide')
    await app.waitUntil(() => focusLosses() === losses + 1, 'the focus loss in the log')
    expect(await texts('article.find .f-title')).toContain(title)
    await openTab('Reminders')
  })

  it('acknowledges an urgent reminder with "Got it"', async () => {
    // The click outside took the focus, and with it the popover.
    await showPopover()
    const acks = await posted('/ack')
    await app.click('.rem.urgent .btn')
    await waitForText('.say', "Got it. I'll check 3 hours before.")
    await app.waitUntil(async () => (await posted('/ack')) > acks, 'the acknowledgement at the stand-in')
  })

  it('switches a notification mode, quiet hours and launch at login in Settings', async () => {
    await showPopover()
    await openTab('Settings')
    await app.evaluate(() => [...document.querySelectorAll<HTMLButtonElement>('.seg button')].find((b) => b.textContent === 'Every find')?.click())
    await waitForText('.say', 'Every match, no filter.')
    await app.click('.switch[aria-label="Quiet hours"]')
    await waitForText('.say', /^(Any time of day, then\.|Quiet 00:00 to 00:00, deadlines excepted\.)$/)

    const autostart = join(home.env.XDG_CONFIG_HOME!, 'autostart')
    const entries = (): string[] => {
      try {
        return readdirSync(autostart).filter((name) => name.endsWith('.desktop'))
      } catch {
        return []
      }
    }
    expect(entries()).toEqual([])
    await app.click('.switch[aria-label="Start at login"]')
    await app.waitUntil(() => entries().length === 1, 'the autostart entry to appear')
    await app.click('.switch[aria-label="Start at login"]')
    await app.waitUntil(() => entries().length === 0, 'the autostart entry to go')
    await openTab('Finds')
  })

  it('pauses from the tray menu: "Resume", a sleeping face and the title "z"; then searches', async () => {
    await env.tray.clickMenuItem('Pause for 1 hour')
    await app.waitUntil(async () => (await menuItem('Resume'))?.enabled === true, 'the menu to read "Resume"')
    await app.waitUntil(async () => (await trayLabel()) === 'z', 'the tray title "z"')
    await app.waitForSelector('.pet-big .orb.face-sleep')

    await env.tray.clickMenuItem('Resume')
    await app.waitUntil(async () => (await menuItem('Pause for 1 hour'))?.enabled === true, 'the pause item back')

    const runs = await posted('/run')
    await env.tray.clickMenuItem('Search Now')
    await app.waitUntil(async () => (await posted('/run')) > runs, 'the search at the stand-in')
    await waitForText('.say', /^(\d+ new finds?\.|Nothing new since the last look\.)$/)
  })

  it('quits and starts again still signed in, showing the stored state at once', async () => {
    await quit()
    // The state cannot be fetched now: what shows is the stored copy.
    await env.standIn.control('POST', 'fail', { status: 503, count: 20, path: '/api/fenik/state' })
    app = await env.startApp({ home })
    await app.waitForSelector('.pop-head .lvl', { displayed: false })
    await showPopover()
    await openTab('Finds')
    expect(await texts('article.find .f-title')).toContain(NEW_FIND.title)
    // The stand-in answers again, from its fixture.
    expect((await env.standIn.control('POST', 'reset')).status).toBe(200)
  })

  it('signs out from the tray: the gate, no session or state left, the items disabled; a second account sees none of it', async () => {
    await env.tray.clickMenuItem('Sign Out')
    await waitForText('#gateTitle', 'Sign in')
    expect(await app.evaluate(() => window.localStorage.getItem('fenik:state'))).toBeNull()
    await app.waitUntil(() => !readdirSync(home.dataDir).some((name) => name.endsWith('.session')), 'the session file to go')
    await app.waitUntil(async () => {
      const items = await env.tray.menu()
      return ['Search Now', 'Pause for 1 hour', 'Sign Out'].every((label) => items.find((i) => i.label === label)?.enabled === false)
    }, 'the session items disabled')

    const from = env.tray.events.length
    await signIn(SECOND_EMAIL)
    await app.waitUntil(async () => (await texts('article.find .f-title')).length > 0 || (await text('.rem')) !== null, 'the second account\'s state')
    await openTab('Settings')
    const settings = await text('.panel.me')
    expect(settings).toContain(`Signed in as${SECOND_EMAIL}`)
    expect(settings).not.toContain('Ozols Build SIA')
    await openTab('Finds')
    expect(await texts('article.find .f-title')).not.toContain(NEW_FIND.title)
    // Its first state is silent, as every first state after sign-in is.
    expect(env.tray.events.slice(from).filter((e) => e.event === 'notify')).toEqual([])
  })
})
