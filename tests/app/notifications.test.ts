// Desktop notifications in the real application. A state with two new finds,
// an award, a competitor and a level-up makes one run of five notifications:
// they reach the desktop's notification service in the run's order, every
// run; a find whose text holds a lone surrogate is still announced; with no
// service each item of the run is one "notify" warning and one line in the
// log, and the next item still follows; with a slow service, what is still
// queued of an account that signs out never reaches it. The app runs under a
// C locale (LANG=C.UTF-8, as in CI), where its device registration must still
// be taken.

import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL } from '../e2e/stand-in'
import { chooseTrayItem, rewriteState, showAnew, signInLink, waitForText, waitForTrayItem } from './popover-steps'
import { startAppTestEnv, type AppTestEnv, type RealApp } from './real-app'

// Sent side by side, a run's notifications left their order in about one run
// of ten: enough runs that such a fault shows.
const RUNS = 20
// The first level of the run's level-up is one above the fixture's 3.
const FIRST_LEVEL = 4

// Fits from 80 to 99: every find of a run is announced.
const newerFit = (n: number): number => 90 + (n % 10)

// The titles of run `n` (from 1), in the order the page shows them: the finds
// newest first, then the award, the competitor and the level.
function runTitles(n: number): string[] {
  return [
    `New match, fit ${newerFit(n)}`,
    `New match, fit ${newerFit(n) - 10}`,
    `You won RB ${n} award`,
    'A competitor is active in your niche',
    `Fenik reached level ${FIRST_LEVEL + n - 1}`,
  ]
}

function runEvents(n: number): Record<string, unknown>[] {
  const ago = (ms: number): string => new Date(Date.now() - ms).toISOString()
  const finding = (id: string, fit: number, agoMs: number) => ({
    id,
    kind: 'find',
    title: `Tender ${id}`,
    fit,
    created_at: ago(agoMs),
    seen_at: null,
    tender: { id: `LV-RUN-${id}`, title: `Tender ${id}`, country: 'LV', value: 10_000, currency: 'EUR' },
  })
  return [
    finding(`run-${n}-newer`, newerFit(n), 60_000),
    finding(`run-${n}-older`, newerFit(n) - 10, 120_000),
    {
      id: `run-${n}-award`,
      kind: 'award',
      title: 'Contract awarded',
      created_at: ago(30_000),
      seen_at: null,
      payload: { won: true, title: `RB ${n} award`, value: 5_000, currency: 'EUR' },
    },
    {
      id: `run-${n}-rival`,
      kind: 'competitor',
      title: 'Rival',
      created_at: ago(30_000),
      seen_at: null,
      payload: { company: 'Rival SIA', region: 'LV', times: 2 },
    },
  ]
}

// A C locale for the application, whatever the machine's is.
const C_LOCALE = { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', LANGUAGE: '' }

async function startSignedIn(env: AppTestEnv): Promise<RealApp> {
  const home = env.newHome()
  Object.assign(home.env, C_LOCALE)
  const app = await env.startApp({ home, args: [await signInLink(env, DEMO_EMAIL)] })
  await app.waitForSelector('.pop-head .lvl', { displayed: false })
  return app
}

// Puts run `n`'s items into the demo account's state on the stand-in (whose
// quiet hours then never begin, so that the run is shown at any hour).
async function addRun(env: AppTestEnv, n: number): Promise<void> {
  await rewriteState(env, DEMO_EMAIL, (state) => {
    const level = FIRST_LEVEL + n - 1
    state.profile.xp = 20 * (level - 1) ** 2
    state.events.unshift(...runEvents(n))
  })
}

async function deviceRegistrations(env: AppTestEnv): Promise<number[]> {
  return (await env.standIn.journal()).filter((r) => r.method === 'POST' && r.path === '/api/fenik/device').map((r) => r.status)
}

describe('with a notification service', () => {
  let env: AppTestEnv
  let app: RealApp

  beforeAll(async () => {
    env = await startAppTestEnv({ notifications: true })
    app = await startSignedIn(env)
  })

  afterAll(async () => {
    await env?.close()
  })

  it('registers the device under a C locale', async () => {
    await app.waitUntil(async () => (await deviceRegistrations(env)).length > 0, 'the device registration')
    expect(await deviceRegistrations(env)).toEqual([200])
  })

  it(`shows each run's notifications in the run's order, ${RUNS} runs in a row`, async () => {
    // The welcome of a first start comes first, on its own.
    await env.tray.waitForEvent((e) => e.event === 'notify' && e.summary === 'Fenik is set up')
    for (let n = 1; n <= RUNS; n++) {
      await addRun(env, n)
      const from = env.tray.events.length
      await showAnew(app)
      const expected = runTitles(n)
      const shown = await app.waitUntil(() => {
        const notes = env.tray.events.slice(from).filter((e) => e.event === 'notify')
        return notes.length >= expected.length && notes
      }, `the ${expected.length} notifications of run ${n}`)
      expect(shown.map((e) => e.summary), `run ${n}`).toEqual(expected)
    }
    // Many runs, on a machine that may be loaded.
  }, 300_000)

  it('announces a find whose title holds a lone surrogate, with U+FFFD in its place', async () => {
    const from = env.tray.events.length
    await rewriteState(env, DEMO_EMAIL, (state) => {
      state.events.unshift({
        id: 'lone-surrogate',
        kind: 'find',
        title: 'Tender a\ud800b',
        fit: 88,
        created_at: new Date().toISOString(),
        seen_at: null,
        tender: { id: 'LV-LONE', title: 'Tender a\ud800b', country: 'LV', value: 10_000, currency: 'EUR' },
      })
    })
    await showAnew(app)
    const shown = await env.tray.waitForEvent((e) => e.event === 'notify' && e.summary === 'New match, fit 88', { from })
    expect(String(shown.body)).toMatch(/^Tender a\ufffdb\. /)
  })
})

describe('without a notification service', () => {
  let env: AppTestEnv
  let app: RealApp

  beforeAll(async () => {
    env = await startAppTestEnv()
    app = await startSignedIn(env)
  })

  afterAll(async () => {
    await env?.close()
  })

  it('logs a refused welcome once, as what was not shown', async () => {
    await app.waitForLog('[web] notify: "Fenik is set up" was not shown: notification: the desktop did not show "Fenik is set up": ')
    expect(app.log()).not.toContain('[web] unhandled:')
  })

  it('warns "notify" once for each item of a run, with what the desktop answered, and tries every item', async () => {
    // The page's console stays in the web view: the test keeps a copy of
    // its warnings.
    await app.evaluate(() => {
      const warned: string[][] = []
      ;(window as unknown as { warned: string[][] }).warned = warned
      const warn = console.warn.bind(console)
      console.warn = (...args: unknown[]) => {
        warned.push(args.map((arg) => (arg instanceof Error ? arg.message : String(arg))))
        warn(...args)
      }
    })
    await addRun(env, 1)
    await showAnew(app)
    const expected = runTitles(1)
    const warned = await app.waitUntil(async () => {
      const all = await app.evaluate(() => (window as unknown as { warned: string[][] }).warned)
      return all.filter(([tag]) => tag === 'notify').length >= expected.length && all
    }, 'a warning for each item')
    // Only the run's own warnings: nothing of its own from the notification object.
    expect(warned.map(([tag]) => tag)).toEqual(expected.map(() => 'notify'))
    warned.forEach(([, reason], i) => {
      expect(reason).toContain(`the desktop did not show "${expected[i]}": `)
      expect(reason).toContain('org.freedesktop.Notifications')
    })
    // And each in the log file, once, saying which and why.
    for (const title of expected) {
      const line = `[web] notify: "${title}" was not shown: notification: the desktop did not show "${title}": `
      await app.waitForLog(line)
      expect(app.log().split(line)).toHaveLength(2)
    }
  })
})

describe('with a slow notification service', () => {
  const TEST_EMAIL = 'test@zolva.example'
  // Six new finds of the demo account, and one of the test account.
  const DEMO_FITS = [91, 92, 93, 94, 95, 96]
  const TEST_FIT = 77
  let env: AppTestEnv

  beforeAll(async () => {
    env = await startAppTestEnv({ notifications: true })
  })

  afterAll(async () => {
    await env?.close()
  })

  const finding = (id: string, fit: number) => ({
    id,
    kind: 'find',
    title: `Tender ${id}`,
    fit,
    created_at: new Date().toISOString(),
    seen_at: null,
    tender: { id: `LV-SLOW-${id}`, title: `Tender ${id}`, country: 'LV', value: 10_000, currency: 'EUR' },
  })

  // The summaries of the new finds that reached the desktop since event
  // `from`: asked for ("notify_held") or shown ("notify").
  function findNotes(from: number, event: 'notify' | 'notify_held'): string[] {
    return env.tray.events
      .slice(from)
      .filter((e) => e.event === event && String(e.summary).startsWith('New match'))
      .map((e) => String(e.summary))
  }

  it("shows nothing more of an account's queued notifications once it signed out and another signed in", async () => {
    const app = await startSignedIn(env)
    try {
      const demo = await rewriteState(env, DEMO_EMAIL)
      await rewriteState(env, TEST_EMAIL)
      // The first start's welcome goes first, on its own, answered at once.
      await env.tray.waitForEvent((e) => e.event === 'notify' && e.summary === 'Fenik is set up')
      // Sign Out is there before the desktop holds anything: the application
      // waits for the desktop's answer only so long, and the sign-out has to
      // come while it still waits.
      await waitForTrayItem(env, app, 'Sign Out')
      const from = env.tray.events.length
      await env.tray.holdNotifications(true)
      await rewriteState(env, DEMO_EMAIL, (state) => state.events.unshift(...DEMO_FITS.map((fit) => finding(`demo-${fit}`, fit))))
      await showAnew(app)
      // The desktop has the run's first find and has not answered it: the run
      // waits for it with the others still queued.
      const first = await env.tray.waitForEvent((e) => e.event === 'notify_held', { from })
      expect(DEMO_FITS.map((fit) => `New match, fit ${fit}`)).toContain(first.summary)
      await chooseTrayItem(env, app, 'Sign Out')
      await waitForText(app, '#gateTitle', 'Sign in')
      // What the desktop was asked for before the sign-out: the first find,
      // and on a machine slow enough that the application gave up waiting
      // for the desktop, the finds it sent after that one.
      const heldAtSignOut = findNotes(from, 'notify_held')
      expect(heldAtSignOut[0]).toBe(first.summary)
      // Answered only now, and whatever comes next is answered at once.
      await env.tray.holdNotifications(false)
      await env.tray.waitForEvent((e) => e.event === 'notify' && e.summary === first.summary, { from })

      expect((await env.runSecondInstance(app.home, [await signInLink(env, TEST_EMAIL)])).code).toBe(0)
      await app.waitForLog('[web] auth event SIGNED_IN: session', { count: 2 })
      await app.waitUntil(
        () =>
          app.evaluate((demoUser: string) => {
            const stored = window.localStorage.getItem('fenik:state')
            return stored !== null && (JSON.parse(stored) as { user: string }).user !== demoUser
          }, String(demo.profile.user_id)),
        "the test account's first state",
      )
      // A find of the test account's own. The desktop takes one call at a
      // time, in the order sent: a second find of the demo account, sent as
      // soon as the first was answered, would come before it.
      await rewriteState(env, TEST_EMAIL, (state) => state.events.unshift(finding('test-find', TEST_FIT)))
      await showAnew(app)
      await app.waitUntil(() => findNotes(from, 'notify').includes(`New match, fit ${TEST_FIT}`), "the test account's find")
      // Nothing of the demo account's after its sign-out.
      expect(findNotes(from, 'notify_held')).toEqual(heldAtSignOut)
      expect(findNotes(from, 'notify')).toEqual([...heldAtSignOut, `New match, fit ${TEST_FIT}`])
    } finally {
      await app.stop()
    }
  }, 180_000)
})
