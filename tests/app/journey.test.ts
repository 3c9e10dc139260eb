// The whole product as a user lives it, in the real application on a private
// desktop with the local stand-in, the test tray host and a test notification
// service: sign-in, the popover and the menu-bar pet, a new find announced,
// decisions from the native card menu, Reminders and Settings, the tray
// menu's pause and search, a restart, and a sign-out after which a second
// account sees nothing of the first. The steps run in order and share the app.

import { readdirSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL } from '../e2e/stand-in'
import {
  cardMenu,
  chooseTrayItem,
  moreMenu,
  openTab,
  quit,
  rewriteState,
  showPopover,
  text,
  texts,
  waitForHidden,
  waitForIconChanges,
  waitForText,
  waitForTrayItem,
} from './popover-steps'
import { startAppTestEnv, type AppHome, type AppTestEnv, type RealApp } from './real-app'

const SECOND_EMAIL = 'test@zolva.example'
const NEW_FIND = {
  id: 'ev-journey-1',
  title: 'Footbridge over the Daugava',
  value: 1_250_000,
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

async function posted(pathEnd: string): Promise<number> {
  return (await env.standIn.journal()).filter((r) => r.method === 'POST' && r.path.endsWith(pathEnd) && r.status === 200).length
}

async function signIn(email: string): Promise<void> {
  await showPopover(env, app)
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

function focusLosses(): number {
  return app.log().split('\n').filter((line) => line.includes('[shell] focus lost -> hidden')).length
}

async function trayLabel(): Promise<unknown> {
  return (await env.tray.properties()).XAyatanaLabel
}

describe('a day with Zolva Fenik', () => {
  it('starts at the sign-in gate', async () => {
    app = await env.startApp({ home })
    await app.waitForLog('[web] boot ')
    await waitForText(app, '#gateTitle', 'Sign in')
    expect(await trayLabel()).toBe('')
  })

  it('signs in with the printed code: the popover shows the pet, its level and the finds', async () => {
    await rewriteState(env, DEMO_EMAIL)
    const from = env.tray.events.length
    await signIn(DEMO_EMAIL)
    await waitForText(app, '.ph-name', 'Fenik Level 3')
    // The first state this machine ever shows: the welcome.
    const welcome = await env.tray.waitForEvent((e) => e.event === 'notify', { from })
    expect(welcome.summary).toBe('Fenik is set up')
    expect(welcome.body).toMatch(/^Found \d+ tenders that fit you\.$/)
    expect(await app.evaluate(() => document.querySelector('.pet-big .orb') !== null)).toBe(true)
    // The demo account has a deadline within hours: Reminders opens first.
    await waitForText(app, '.tab[aria-selected="true"]', /^Reminders/)
    await openTab(app, 'Finds')
    expect((await texts(app, 'article.find .f-title')).length).toBeGreaterThan(1)
    // The page enables the session's items once it reports the session.
    await waitForTrayItem(env, app, 'Sign Out')
  })

  it('animates the menu-bar icon and titles it after the mood', async () => {
    await waitForIconChanges(env, app, 3)
    // Worried about the deadline: the title is its countdown.
    const countdown = await app.evaluate(() => document.querySelector('.rem.urgent .rem-when')?.firstChild?.textContent ?? null)
    await openTab(app, 'Reminders')
    const big = await app.evaluate(() => document.querySelector('.rem.urgent .rem-when')?.firstChild?.textContent ?? null)
    expect(big ?? countdown).toMatch(/^\d+[hm]$/)
    await app.waitUntil(async () => (await trayLabel()) === big, `the tray title to read ${String(big)}`)
    await openTab(app, 'Finds')
  })

  it('announces a find added on the stand-in at the next refetch', async () => {
    await rewriteState(env, DEMO_EMAIL, (state) => {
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
    await showPopover(env, app)
    expect((await app.invoke('hide_popover')).ok).toBe(true)
    await waitForHidden(app)
    await showPopover(env, app)
    const note = await env.tray.waitForEvent((e) => e.event === 'notify', { from })
    expect({ summary: note.summary, body: note.body }).toEqual({
      summary: 'New match, fit 91',
      body: `${NEW_FIND.title}. \u{1F1F1}\u{1F1FB} €1,250,000`,
    })
    await app.waitUntil(async () => (await texts(app, 'article.find .f-title')).includes(NEW_FIND.title), 'the new card')
  })

  it('snoozes from a card\'s "More" menu with the keyboard while the popover stays, with the reply and the card gone', async () => {
    await showPopover(env, app)
    const titles = (await texts(app, 'article.find .f-title')).filter((t) => t !== NEW_FIND.title)
    const snoozed = titles[titles.length - 1]!
    const losses = focusLosses()

    await moreMenu(env, app, snoozed, ['Down', 'Right', 'Return'])
    await waitForText(app, '.say', 'Back in an hour. It waits in Reminders.')
    await app.waitUntil(async () => !(await texts(app, 'article.find .f-title')).includes(snoozed), 'the card to leave')
    // The menu belonged to the popover: shown all along, the keyboard back in it.
    await app.waitUntil(() => app.evaluate(() => document.hasFocus()), 'the keyboard back in the popover')
    expect(await app.evaluate(() => document.visibilityState)).toBe('visible')
    expect(focusLosses()).toBe(losses)
  })

  it('takes, passes with a reason and snoozes from the native card menu, chosen with the keyboard', async () => {
    const titles = (await texts(app, 'article.find .f-title')).filter((t) => t !== NEW_FIND.title)
    const [taken, passed, snoozed] = titles as [string, string, string]
    const decisions = await posted('/decision')

    await cardMenu(env, app, taken, ['Down', 'Return'])
    await waitForText(app, '.say', "In your pipeline. I'll remind you.")
    await cardMenu(env, app, passed, ['Down', 'Down', 'Right', 'Down', 'Return'])
    await waitForText(app, '.say', 'Noted. This size ranks lower now.')
    await cardMenu(env, app, snoozed, ['Down', 'Down', 'Down', 'Right', 'Return'])
    await waitForText(app, '.say', 'Back in an hour. It waits in Reminders.')

    await app.waitUntil(async () => (await posted('/decision')) > decisions + 2, 'the three decisions at the stand-in')
    const left = await texts(app, 'article.find .f-title')
    expect(left).not.toContain(taken)
    expect(left).not.toContain(passed)
    expect(left).not.toContain(snoozed)

    await openTab(app, 'Reminders')
    expect(await texts(app, '.rem.snoozed .rem-s')).toContain(snoozed)
    expect(await app.evaluate(() => document.visibilityState)).toBe('visible')
  })

  it('closes a card\'s menu and then the popover on a click outside both', async () => {
    await openTab(app, 'Finds')
    const [title] = await texts(app, 'article.find .f-title')
    const losses = focusLosses()
    // The popover stands under the icon at 700,5: the screen's lower left is
    // outside it and its menu.
    await moreMenu(env, app, title!, ['click@100,700'])
    await waitForHidden(app)
    await app.waitUntil(() => focusLosses() === losses + 1, 'the focus loss in the log')
    expect(await texts(app, 'article.find .f-title')).toContain(title)
    await openTab(app, 'Reminders')
  })

  it('acknowledges an urgent reminder with "Got it"', async () => {
    // The click outside took the focus, and with it the popover.
    await showPopover(env, app)
    const acks = await posted('/ack')
    await app.click('.rem.urgent .btn')
    await waitForText(app, '.say', "Got it. I'll check 3 hours before.")
    await app.waitUntil(async () => (await posted('/ack')) > acks, 'the acknowledgement at the stand-in')
  })

  it('switches a notification mode, quiet hours and launch at login in Settings', async () => {
    await showPopover(env, app)
    await openTab(app, 'Settings')
    await app.evaluate(() => [...document.querySelectorAll<HTMLButtonElement>('.seg button')].find((b) => b.textContent === 'Every find')?.click())
    await waitForText(app, '.say', 'Every match, no filter.')
    await app.click('.switch[aria-label="Quiet hours"]')
    await waitForText(app, '.say', /^(Any time of day, then\.|Quiet 00:00 to 00:00, deadlines excepted\.)$/)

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
    await openTab(app, 'Finds')
  })

  it('pauses from the tray menu: "Resume", a sleeping face and the title "z"; then searches', async () => {
    await chooseTrayItem(env, app, 'Pause for 1 hour')
    await waitForTrayItem(env, app, 'Resume')
    await app.waitUntil(async () => (await trayLabel()) === 'z', 'the tray title "z"')
    await app.waitForSelector('.pet-big .orb.face-sleep')

    await chooseTrayItem(env, app, 'Resume')
    await waitForTrayItem(env, app, 'Pause for 1 hour')

    const runs = await posted('/run')
    await chooseTrayItem(env, app, 'Search Now')
    await app.waitUntil(async () => (await posted('/run')) > runs, 'the search at the stand-in')
    await waitForText(app, '.say', /^(\d+ new finds?\.|Nothing new since the last look\.)$/)
  })

  it('quits and starts again still signed in, showing the stored state at once', async () => {
    await quit(env, app)
    // The state cannot be fetched now: what shows is the stored copy.
    await env.standIn.control('POST', 'fail', { status: 503, count: 20, path: '/api/fenik/state' })
    app = await env.startApp({ home })
    await app.waitForSelector('.pop-head .lvl', { displayed: false })
    await showPopover(env, app)
    await openTab(app, 'Finds')
    expect(await texts(app, 'article.find .f-title')).toContain(NEW_FIND.title)
    // The stand-in answers again, from its fixture.
    expect((await env.standIn.control('POST', 'reset')).status).toBe(200)
  })

  it('signs out from the tray: the gate, no session or state left, the items disabled; a second account sees none of it', async () => {
    await chooseTrayItem(env, app, 'Sign Out')
    await waitForText(app, '#gateTitle', 'Sign in')
    expect(await app.evaluate(() => window.localStorage.getItem('fenik:state'))).toBeNull()
    await app.waitUntil(() => !readdirSync(home.dataDir).some((name) => name.endsWith('.session')), 'the session file to go')
    await app.waitUntil(async () => {
      const items = await env.tray.menu()
      return ['Search Now', 'Pause for 1 hour', 'Sign Out'].every((label) => items.find((i) => i.label === label)?.enabled === false)
    }, 'the session items disabled')

    const from = env.tray.events.length
    await signIn(SECOND_EMAIL)
    await app.waitUntil(async () => (await texts(app, 'article.find .f-title')).length > 0 || (await text(app, '.rem')) !== null, 'the second account\'s state')
    await openTab(app, 'Settings')
    const settings = await text(app, '.panel.me')
    expect(settings).toContain(`Signed in as${SECOND_EMAIL}`)
    expect(settings).not.toContain('Ozols Build SIA')
    await openTab(app, 'Finds')
    expect(await texts(app, 'article.find .f-title')).not.toContain(NEW_FIND.title)
    // Its first state is silent, as every first state after sign-in is.
    expect(env.tray.events.slice(from).filter((e) => e.event === 'notify')).toEqual([])
  })
})
