// Two accounts on one machine, in the real application against the stand-in
// and against a stand-in that misbehaves: a sign-in link of the other account
// while signed in, entity tags the server shares between accounts, a
// sign-out whose answer the service holds back, a stored session that cannot
// be removed, a verified code answered without its user, the snoozes and
// pass reasons of each account, and what each account was told.

import { mkdirSync, rmSync, statSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { DEMO_EMAIL } from '../e2e/stand-in'
import {
  cardMenu,
  chooseTrayItem,
  openTab,
  quit,
  rewriteState,
  SESSION_FILE,
  showPopover,
  showAnew,
  signInLink,
  text,
  texts,
  waitForText,
  waitForTrayItem,
  type StateDocument,
} from './popover-steps'
import { startAppTestEnv, type AppTestEnv, type RealApp, type StartAppOptions } from './real-app'

const TEST_EMAIL = 'test@zolva.example'
const COMPANY: Record<string, string> = { [DEMO_EMAIL]: 'Ozols Build SIA', [TEST_EMAIL]: 'Test Works SIA' }
const MARK: Record<string, string> = { [DEMO_EMAIL]: '[demo] ', [TEST_EMAIL]: '[test] ' }
const BROKEN_ANSWER = 'The sign-in service did not answer properly. Try again in a moment.'

let env: AppTestEnv
let running: RealApp | undefined

beforeAll(async () => {
  env = await startAppTestEnv({ notifications: true })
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

// Each account's finds and reminders of its own: ids and titles that no other
// account has, marked with the account.
function ownItems(email: string): (state: StateDocument) => void {
  const mark = MARK[email]!
  const owned = (item: Record<string, unknown>): Record<string, unknown> => {
    const tender = item.tender as Record<string, unknown> | null
    return {
      ...item,
      id: `${mark.trim()}-${String(item.id)}`,
      ...(typeof item.title === 'string' ? { title: mark + item.title } : {}),
      tender: tender && { ...tender, id: `${mark.trim()}-${String(tender.id)}`, title: mark + String(tender.title) },
    }
  }
  return (state) => {
    state.events = state.events.map(owned)
    state.reminders = (state.reminders as Record<string, unknown>[]).map(owned)
  }
}

async function ownState(email: string): Promise<StateDocument> {
  return rewriteState(env, email, ownItems(email))
}

// The titles of the cards on the Finds tab, once there are any. An urgent
// reminder in the first state opens Reminders, a moment after that state is
// drawn (on a loaded machine, after the cards may have been read): while the
// Reminders tab warns, Finds is opened only once Reminders has been, which
// the popover's frame remembers (a popover mounted anew has a new frame).
function cardTitles(app: RealApp): Promise<string[]> {
  return app.waitUntil(
    () =>
      app.evaluate(() => {
        const tabs = [...document.querySelectorAll<HTMLButtonElement>('.tab')]
        const finds = tabs.find((tab) => tab.firstChild?.textContent === 'Finds')
        const reminders = tabs.find((tab) => tab.firstChild?.textContent === 'Reminders')
        const frame = document.querySelector<HTMLElement>('section.popover[aria-label]')
        if (!frame || !finds || !reminders) return false
        if (reminders.querySelector('.count.warn') !== null && frame.dataset.urgentShown !== 'yes') {
          if (reminders.getAttribute('aria-selected') !== 'true') return false
          frame.dataset.urgentShown = 'yes'
        }
        if (finds.getAttribute('aria-selected') !== 'true') {
          finds?.click()
          return false
        }
        const titles = [...document.querySelectorAll('article.find .f-title')].map((title) => title.textContent ?? '')
        return titles.length > 0 && titles
      }),
    'the cards of the Finds tab',
  )
}

async function settingsText(app: RealApp): Promise<string> {
  await openTab(app, 'Settings')
  const shown = (await text(app, '.panel.me')) ?? ''
  await openTab(app, 'Finds')
  return shown
}

interface StoredCopy {
  user: string
  data: { profile: { user_id: string; company: string | null } }
}

function storedCopy(app: RealApp): Promise<StoredCopy | null> {
  return app.evaluate(() => {
    const text = window.localStorage.getItem('fenik:state')
    return text === null ? null : (JSON.parse(text) as StoredCopy)
  })
}

async function waitForSignedIn(app: RealApp, email: string): Promise<void> {
  await app.waitForSelector('.pop-head .lvl', { displayed: false })
  await app.waitUntil(async () => (await cardTitles(app)).some((title) => title.startsWith(MARK[email]!)), `the finds of ${email}`)
}

const SIGNED_OUT = '[web] auth event SIGNED_OUT: no session'

// Done once the client has reported it, as a user would find it done.
async function signOut(app: RealApp): Promise<void> {
  const before = app.log().split('\n').filter((line) => line.includes(SIGNED_OUT)).length
  await chooseTrayItem(env, app, 'Sign Out')
  await waitForText(app, '#gateTitle', 'Sign in')
  await app.waitForLog(SIGNED_OUT, { count: before + 1 })
}

describe("a sign-in link of another account while signed in", () => {
  it("signs the other account in afresh: only its own finds, company and stored copy, fetched at once and announced to nobody", async () => {
    await ownState(TEST_EMAIL)
    const demo = await ownState(DEMO_EMAIL)
    const app = await start({ args: [await signInLink(env, TEST_EMAIL)] })
    await waitForSignedIn(app, TEST_EMAIL)
    await app.waitUntil(async () => (await storedCopy(app))?.data.profile.company === COMPANY[TEST_EMAIL], "the test account's stored copy")

    const from = env.tray.events.length
    const second = await env.runSecondInstance(app.home, [await signInLink(env, DEMO_EMAIL)])
    expect(second.code).toBe(0)
    await app.waitForLog('[web] auth event SIGNED_IN: session', { count: 2 })
    // Well before the next poll: the demo account's own state.
    await waitForSignedIn(app, DEMO_EMAIL)
    expect((await cardTitles(app)).filter((title) => !title.startsWith(MARK[DEMO_EMAIL]!))).toEqual([])
    const settings = await settingsText(app)
    expect(settings).toContain(`Signed in as${DEMO_EMAIL}`)
    expect(settings).toContain(COMPANY[DEMO_EMAIL])
    expect(settings).not.toContain(COMPANY[TEST_EMAIL])

    // The copy a restart would show is the demo account's, and labelled so.
    const copy = await app.waitUntil(async () => {
      const found = await storedCopy(app)
      return found?.data.profile.company === COMPANY[DEMO_EMAIL] && found
    }, "the demo account's stored copy")
    expect(copy && copy.user).toBe(copy && copy.data.profile.user_id)

    // Its finds were there before it signed in: the first state is silent.
    const firstFind = String(demo.events.find((event) => event.kind === 'find')!.id)
    await app.waitUntil(
      () => app.evaluate((id: string) => (window.localStorage.getItem('fenik:notified') ?? '').includes(id), firstFind),
      "the demo account's finds recorded as met",
    )
    expect(env.tray.events.slice(from).filter((e) => e.event === 'notify')).toEqual([])
  })
})

describe('entity tags that the server shares between accounts', () => {
  it("never show one account's state to the next account", async () => {
    // Everything seen already: no write of the first account's drops the tag
    // before the second account asks.
    await rewriteState(env, TEST_EMAIL, (state) => {
      ownItems(TEST_EMAIL)(state)
      for (const event of state.events) event.seen_at ??= new Date().toISOString()
    })
    await ownState(DEMO_EMAIL)
    // A version of the format rather than of the content: the same for all.
    expect((await env.standIn.control('POST', 'entity-tag', { tag: 'W/"v2"' })).status).toBe(200)
    const app = await start({ args: [await signInLink(env, TEST_EMAIL)] })
    await waitForSignedIn(app, TEST_EMAIL)
    await signOut(app)

    const second = await env.runSecondInstance(app.home, [await signInLink(env, DEMO_EMAIL)])
    expect(second.code).toBe(0)
    await waitForSignedIn(app, DEMO_EMAIL)
    expect((await cardTitles(app)).filter((title) => !title.startsWith(MARK[DEMO_EMAIL]!))).toEqual([])
    expect(await settingsText(app)).toContain(COMPANY[DEMO_EMAIL])
  })
})

describe('signing out', () => {
  it('holds while the service is slow to answer: Quit, start again, and the gate is there', async () => {
    // An account of its own: the held sign-out ends every session of its
    // account when the stand-in answers it, after this test.
    const email = 'slow-sign-out@zolva.example'
    expect((await env.standIn.control('POST', 'accounts', { email })).status).toBe(200)
    const app = await start({ args: [await signInLink(env, email)] })
    await app.waitForSelector('.pop-head .lvl', { displayed: false })
    expect(app.home.readDataFile(SESSION_FILE)).toBeDefined()

    expect((await env.standIn.control('POST', 'delay', { ms: 20_000, count: 1, path: '/auth/v1/logout' })).status).toBe(200)
    await chooseTrayItem(env, app, 'Sign Out')
    await waitForText(app, '#gateTitle', 'Sign in')
    // The session is gone while the service still holds its answer back.
    await app.waitUntil(() => app.home.readDataFile(SESSION_FILE) === undefined, 'the session file to go')
    expect((await env.standIn.journal()).filter((request) => request.path.startsWith('/auth/v1/logout'))).toEqual([])
    await quit(env, app)
    // The log that named the user is in a folder of the user's alone.
    expect(app.log()).toContain(`[web] auth event SIGNED_IN: session`)
    expect(statSync(dirname(app.home.logFile)).mode & 0o777).toBe(0o700)

    const again = await start({ home: app.home })
    await again.waitForLog('[web] getSession: none')
    await waitForText(again, '#gateTitle', 'Sign in')
    expect(again.log()).not.toContain(`getSession: session for ${email}`)
  })

  it('fails, shows the popover again and says why in the log, when the session file cannot be removed', async () => {
    const app = await start({ args: [await signInLink(env, DEMO_EMAIL)] })
    await app.waitForSelector('.pop-head .lvl', { displayed: false })
    // A folder in the session file's place: the shell cannot remove it.
    const file = join(app.home.dataDir, SESSION_FILE)
    rmSync(file)
    mkdirSync(join(file, 'held'), { recursive: true })
    // Nor can the service be reached.
    expect((await env.standIn.control('POST', 'fail', { status: 503, count: 10, path: '/auth/v1/logout' })).status).toBe(200)

    await chooseTrayItem(env, app, 'Sign Out')
    await app.waitForLog(/\[web\] sign-out failed: the stored session could not be removed: .+/)
    await app.waitForSelector('.pop-head .lvl', { displayed: false })
    await waitForTrayItem(env, app, 'Sign Out')
    expect(await app.evaluate(() => document.querySelector('section.onb') === null)).toBe(true)
  })
})

describe('a verified code answered without its user', () => {
  async function enterCode(app: RealApp, email: string): Promise<void> {
    await app.waitForSelector('#si-code')
    const answer = await env.standIn.control('GET', `last-code?email=${encodeURIComponent(email)}`)
    const { code } = (await answer.json()) as { code: string }
    await app.type('#si-code', code)
    await app.click('.signin .btn.primary')
  }

  it('is no session: the form says the service did not answer properly, nothing is stored, and a new code signs in', async () => {
    const app = await start()
    await app.waitForLog('[web] getSession: none')
    await showPopover(env, app)
    expect((await env.standIn.control('POST', 'omit-user', { count: 1 })).status).toBe(200)

    await app.type('#si-email', DEMO_EMAIL)
    await app.click('.signin .btn.primary')
    await enterCode(app, DEMO_EMAIL)
    await waitForText(app, 'form.signin .form-err', BROKEN_ANSWER)
    expect(await text(app, '#gateTitle')).toBe('Sign in')
    expect(app.home.readDataFile(SESSION_FILE)).toBeUndefined()
    await app.waitForLog('[web] auth: /auth/v1/verify answered a session without its user')

    // The address is kept: a new code, and the service answers properly.
    await app.click('.signin-links .link-btn')
    await app.click('.signin .btn.primary')
    await enterCode(app, DEMO_EMAIL)
    await app.waitForSelector('.pop-head .lvl')
    expect(app.home.readDataFile(SESSION_FILE)).toBeDefined()
    expect(app.log()).not.toContain('render error')
  })
})

describe('snoozes and pass reasons', () => {
  it('belong to the account that made them: the next account sees none, and the first finds its own again', async () => {
    await ownState(TEST_EMAIL)
    const demo = await ownState(DEMO_EMAIL)
    const app = await start({ args: [await signInLink(env, DEMO_EMAIL)] })
    await waitForSignedIn(app, DEMO_EMAIL)
    await showPopover(env, app)
    const [snoozed, passed] = await cardTitles(app)
    await cardMenu(env, app, snoozed!, ['Down', 'Down', 'Down', 'Right', 'Return'])
    await waitForText(app, '.say', 'Back in an hour. It waits in Reminders.')
    await cardMenu(env, app, passed!, ['Down', 'Down', 'Right', 'Down', 'Return'])
    await waitForText(app, '.say', 'Noted. This size ranks lower now.')
    await openTab(app, 'Reminders')
    expect(await texts(app, '.rem.snoozed .rem-s')).toEqual([snoozed])

    await signOut(app)
    expect((await env.runSecondInstance(app.home, [await signInLink(env, TEST_EMAIL)])).code).toBe(0)
    await waitForSignedIn(app, TEST_EMAIL)
    await openTab(app, 'Reminders')
    expect(await texts(app, '.rem.snoozed')).toEqual([])
    expect(await text(app, '.panel')).not.toContain(snoozed!)
    const reasons = await app.evaluate(() => JSON.parse(window.localStorage.getItem('fenik:pass-reasons') ?? '[]') as { account?: string }[])
    expect(reasons.map((record) => record.account)).toEqual([demo.profile.user_id])

    // Kept for the demo account, which finds its snooze again.
    await signOut(app)
    expect((await env.runSecondInstance(app.home, [await signInLink(env, DEMO_EMAIL)])).code).toBe(0)
    await waitForSignedIn(app, DEMO_EMAIL)
    await openTab(app, 'Reminders')
    expect(await texts(app, '.rem.snoozed .rem-s')).toEqual([snoozed])
  })
})

describe('an answer of the previous account that arrives after a switch', () => {
  // Read through the page alone: while the popover is made anew for the next
  // account, WebDriver's element look-ups may meet elements that just went.
  function waitForFindsOf(app: RealApp, email: string): Promise<boolean> {
    return app.waitUntil(async () => (await cardTitles(app)).some((title) => title.startsWith(MARK[email]!)), `the finds of ${email}`)
  }

  // Every state answer the stand-in sent since entry `from` of its journal,
  // when only the application asked, has reached the page, which logs each
  // answer it gets.
  async function stateAnswersArrived(app: RealApp, from: number): Promise<boolean> {
    const sent = (await env.standIn.journal()).slice(from).filter((r) => r.method === 'GET' && r.path === '/api/fenik/state')
    const got = app.log().split('\n').filter((line) => line.includes('[web] GET /api/fenik/state -> '))
    return got.length >= sent.length
  }

  it("changes nothing kept: back to that account, its state is fetched afresh and shown, not \"Can't reach Zolva\"", async () => {
    await ownState(TEST_EMAIL)
    await ownState(DEMO_EMAIL)
    // The demo account's first state is held back until the test account
    // has signed in and its finds are shown.
    expect((await env.standIn.control('POST', 'hold', { count: 1, path: '/api/fenik/state' })).status).toBe(200)
    const started = (await env.standIn.journal()).length
    const app = await start({ args: [await signInLink(env, DEMO_EMAIL)] })
    await app.waitForSelector('.pop-head .lvl', { displayed: false })
    await app.waitUntil(
      async () => (await env.standIn.held()).some((r) => r.path === '/api/fenik/state'),
      "the demo account's state request, held",
    )
    expect((await env.runSecondInstance(app.home, [await signInLink(env, TEST_EMAIL)])).code).toBe(0)
    await waitForFindsOf(app, TEST_EMAIL)
    // The demo account's answer, only now: the release answers once it went
    // out.
    const before = (await env.standIn.journal()).length
    expect(await (await env.standIn.control('POST', 'release', { path: '/api/fenik/state' })).json()).toEqual({ released: 1 })
    expect((await env.standIn.journal()).slice(before)).toContainEqual({
      method: 'GET',
      path: '/api/fenik/state',
      status: 200,
      conditional: false,
    })
    await app.waitUntil(() => stateAnswersArrived(app, started), "the demo account's held answer to reach the page")
    expect((await cardTitles(app)).filter((title) => !title.startsWith(MARK[TEST_EMAIL]!))).toEqual([])

    const from = (await env.standIn.journal()).length
    expect((await env.runSecondInstance(app.home, [await signInLink(env, DEMO_EMAIL)])).code).toBe(0)
    await waitForFindsOf(app, DEMO_EMAIL)
    const asked = (await env.standIn.journal()).slice(from).filter((r) => r.path === '/api/fenik/state')
    expect(asked[0]).toMatchObject({ status: 200, conditional: false })
    expect(await text(app, '.say')).not.toBe("I can't reach Zolva right now. I'll keep trying.")
  })
})

describe('what each account was told', () => {
  // The stand-in's level for `level`: its first experience points.
  const xpOf = (level: number): number => 20 * (level - 1) ** 2
  const finding = (id: string, title: string, fit: number, agoMs: number) => ({
    id,
    kind: 'find',
    title,
    fit,
    created_at: new Date(Date.now() - agoMs).toISOString(),
    seen_at: null,
    tender: { id: `LV-${title}`, title, country: 'LV', value: 10_000, currency: 'EUR' },
  })

  // The summaries and bodies of the notifications since event `from`, once
  // there are `count` of the finds and levels.
  function told(app: RealApp, from: number, count: number): Promise<string[]> {
    return app.waitUntil(() => {
      const notes = env.tray.events
        .slice(from)
        .filter((e) => e.event === 'notify' && /^(New match|Fenik reached level)/.test(String(e.summary)))
        .map((e) => `${String(e.summary)}: ${String(e.body).split('.')[0]}`)
      return notes.length >= count && notes
    }, `${count} notifications`)
  }

  it("is never what another account is told: the next account hears of its own level-up and of a find whose id the first was told of", async () => {
    await ownState(TEST_EMAIL)
    await ownState(DEMO_EMAIL)
    const app = await start({ args: [await signInLink(env, DEMO_EMAIL)] })
    await waitForSignedIn(app, DEMO_EMAIL)

    let from = env.tray.events.length
    await rewriteState(env, DEMO_EMAIL, (state) => {
      state.profile.xp = xpOf(4)
      state.events.unshift(finding('same-id-1', 'Same id of demo', 93, 60_000))
    })
    await showAnew(app)
    expect(await told(app, from, 2)).toEqual(['New match, fit 93: Same id of demo', 'Fenik reached level 4: Your picks just got sharper'])

    expect((await env.runSecondInstance(app.home, [await signInLink(env, TEST_EMAIL)])).code).toBe(0)
    await waitForSignedIn(app, TEST_EMAIL)
    // Its first state is recorded without a word, as at every sign-in.
    await app.waitUntil(
      () => app.evaluate(() => (window.localStorage.getItem('fenik:notified') ?? '').includes('[test]-')),
      "the test account's first state recorded",
    )
    from = env.tray.events.length
    await rewriteState(env, TEST_EMAIL, (state) => {
      state.profile.xp = xpOf(4)
      state.events.unshift(finding('same-id-1', 'Same id of test', 92, 60_000), finding('test-own', 'Own find of test', 91, 120_000))
    })
    await showAnew(app)
    expect(await told(app, from, 3)).toEqual([
      'New match, fit 92: Same id of test',
      'New match, fit 91: Own find of test',
      'Fenik reached level 4: Your picks just got sharper',
    ])
  })
})
