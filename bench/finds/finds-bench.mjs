// How long a large state takes to show in the real application, and whether
// the menu-bar pet keeps moving meanwhile. For each size, the application
// runs on a desktop of its own (bench/idle/desktop.mjs: Xvfb, a session bus,
// the stand-in panel that counts the tray's frames) under WebKitWebDriver,
// with the local stand-in on the port the build talks to. The popover is
// shown, the stand-in's demo account is given that many finds, and the page
// is signed in with a sign-in link; a recorder put in the page notes when the
// state's answer arrives (the API client's log line) and the animation frame
// at which the Finds tab shows the whole count and the first card.
//
// node bench/finds/finds-bench.mjs [--build DIR] [--rounds N] [--sizes 100,1000,10000] [--trace]
//                                   [--against EXECUTABLE]
//
// --against runs every size with a second executable of the same settings
// (a copy of an earlier build) in each round as well, for a before-and-after
// comparison that the machine's load cannot skew.
// --trace prints, for each run, the page's log lines, its late animation
// frames and the tray's long gaps, in ms after the state's answer.
//
// Columns: shown is the state's answer to the cards shown; tray frames/s
// counts the panel's NewIcon signals from the answer to 2 s after the cards
// were shown (the seen marks, the stored copy and the notifications' record
// come after the first paint); longest gap is the longest time without a
// tray frame in that window.

import { spawn } from 'node:child_process'
import { closeSync, existsSync, openSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { manyFindsState } from '../../devserver/many-finds.mjs'
import { freePort, portAnswers } from '../../tests/app/ports.mjs'
import { requestSession } from '../../tests/app/webkit-session.mjs'
import { Desktop } from '../idle/desktop.mjs'

const fromRoot = (path) => fileURLToPath(new URL(`../../${path}`, import.meta.url))

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`)
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback
}
const BUILD_DIR = option('build', process.env.BUILD_DIR ?? 'build')
const ROUNDS = Number(option('rounds', 3))
const SIZES = option('sizes', '100,1000,10000').split(',').map(Number)
const TRACE = process.argv.includes('--trace')
const AGAINST = option('against', '')
const EMAIL = 'demo@zolva.example'
// The window after the cards are shown in which the tray is still watched.
const AFTER_MS = 2_000
// Only guards against a hang: before its fix 10,000 finds took about a minute.
const SHOWN_LIMIT_MS = 240_000
const STEP_LIMIT_MS = 60_000
const GOALS = [
  { finds: 1_000, shownMs: 1_000 },
  { finds: 10_000, shownMs: 5_000 },
]
// A tray that animates throughout never stops for longer than this.
const TRAY_GAP_GOAL_MS = 1_000

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

async function waitFor(check, what, limitMs = STEP_LIMIT_MS) {
  const deadline = Date.now() + limitMs
  for (;;) {
    const value = await check().catch(() => undefined)
    if (value !== undefined && value !== false && value !== null) return value
    if (Date.now() > deadline) throw new Error(`${what}: not within ${limitMs} ms`)
    await sleep(100)
  }
}

// --- the build ---------------------------------------------------------------------

function buildSettings() {
  const cacheFile = join(BUILD_DIR, 'CMakeCache.txt')
  if (!existsSync(cacheFile)) return null
  const cache = readFileSync(cacheFile, 'utf8')
  const value = (name) => new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm').exec(cache)?.[1]
  return {
    executable: resolve(BUILD_DIR, 'zolva-fenik'),
    origin: value('ZF_SITE_ORIGIN') ?? '',
    automation: /^(ON|TRUE|YES|Y|1)$/i.test(value('ZF_AUTOMATION') ?? ''),
    gtk: value('ZF_BACKEND') === 'gtk',
  }
}

function whyNotRunnable(build) {
  if (!build || !existsSync(build.executable)) return `no executable in ${BUILD_DIR}`
  if (!build.gtk) return 'the GTK backend is not built'
  if (!build.automation) return 'the build allows no automation (ZF_AUTOMATION)'
  const url = new URL(build.origin)
  if (url.protocol !== 'http:' || url.hostname !== '127.0.0.1') return `the build talks to ${build.origin}, not to a local stand-in`
  if (!existsSync('/usr/bin/WebKitWebDriver')) return 'WebKitWebDriver is not installed'
  return null
}

// --- the stand-in ------------------------------------------------------------------

async function startStandIn(port) {
  const child = spawn(process.execPath, [fromRoot('devserver/server.mjs'), '--port', String(port), '--quiet'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const origin = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const match = /listening on (http:\/\/\S+)/.exec(line)
      if (match) resolve(match[1])
    })
    child.once('exit', (code) => reject(new Error(`the stand-in ended with ${code} (is port ${port} in use?)`)))
  })
  const control = async (method, path, body) => {
    const response = await fetch(`${origin}/__control/${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    if (!response.ok) throw new Error(`stand-in ${method} ${path}: ${response.status} ${await response.text()}`)
    return response.json()
  }
  return { child, control, stop: () => child.kill('SIGTERM') }
}

// --- the application under the driver ---------------------------------------------

// The driver starts the application through a shell; each dies with its
// parent, so ending the driver ends them all. The shell writes the
// application's exit status to `exitFile`.
async function startApp(executable, env, log, exitFile) {
  const port = await freePort()
  const out = openSync(log, 'a')
  const driver = spawn('setpriv', ['--pdeathsig', 'TERM', '--', 'WebKitWebDriver', `--port=${port}`], {
    env,
    stdio: ['ignore', out, out],
  })
  closeSync(out)
  await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok, 'WebKitWebDriver to listen')
  const session = await requestSession(port, executable, ['--automation'], exitFile)
  const stop = async () => {
    driver.kill('SIGTERM')
    await new Promise((resolve) => (driver.exitCode !== null ? resolve() : driver.once('exit', resolve)))
    await sleep(300)
  }
  return { session, stop }
}

function runSecondInstance(executable, env, args) {
  return new Promise((resolve) => {
    const child = spawn(executable, args, { env, stdio: 'ignore' })
    child.once('exit', (code) => resolve(code))
  })
}

// Put in the page before sign-in; answers through window.__largeState. With
// `trace` it also keeps the page's log lines and the frames that came late
// (more than 100 ms after the one before), with their times.
function installRecorder(firstId, groups, afterMs, trace) {
  const record = { answerAt: null, shownAt: null, lines: [], lateFrames: [] }
  window.__largeState = record
  const log = console.log
  console.log = function (...args) {
    const now = Date.now()
    if (record.answerAt === null && args.some((arg) => typeof arg === 'string' && arg.startsWith('GET /api/fenik/state -> 200 '))) {
      record.answerAt = now
    }
    if (trace) record.lines.push({ t: now, text: args.map(String).join(' ') })
    return log.apply(this, args)
  }
  const shown = () =>
    document.querySelector('.tab .count')?.textContent === String(groups) &&
    [...document.querySelectorAll('article.find')].some((card) => card.dataset.id === firstId)
  let last = null
  const frame = () => {
    const now = Date.now()
    if (trace && last !== null && now - last > 100) record.lateFrames.push({ t: now, ms: now - last })
    last = now
    if (record.shownAt === null && record.answerAt !== null && shown()) record.shownAt = now
    if (record.shownAt === null || now < record.shownAt + afterMs) requestAnimationFrame(frame)
  }
  requestAnimationFrame(frame)
}

// The groups the page makes of the generated finds, and the first one's id.
function expectedView(count) {
  const finds = manyFindsState(Date.now(), count).events.filter((event) => event.kind === 'find')
  const keys = new Set(finds.map((event) => event.tender.id.replace(/_\d+$/, '')))
  return { groups: keys.size, firstId: finds[0].id }
}

async function runOnce(executable, standIn, count) {
  const desktop = await Desktop.start(`finds-${count}`)
  const env = { ...desktop.env }
  let app
  try {
    await standIn.control('POST', 'reset')
    await standIn.control('POST', 'many-finds', { email: EMAIL, count })
    app = await startApp(executable, env, join(desktop.root, 'driver.log'), join(desktop.root, 'app-exit'))
    const { session } = app
    await desktop.waitFor((m) => m.event === 'registered')
    await waitFor(() => session.executeScript('return document.readyState === "complete"', []), 'the page to load')
    const { groups, firstId } = expectedView(count)
    await session.executeScript(`(${installRecorder.toString()})(...arguments)`, [firstId, groups, AFTER_MS, TRACE])
    await desktop.ask('activate')
    await waitFor(() => session.executeScript('return document.visibilityState === "visible"', []), 'the popover to show')

    const { link } = await standIn.control('GET', `sign-in-link?email=${encodeURIComponent(EMAIL)}`)
    const code = await runSecondInstance(executable, env, [link])
    if (code !== 0) throw new Error(`the second instance with the sign-in link ended with ${code}`)
    // The page may not answer while it works: the driver's errors only mean "not yet".
    const record = await waitFor(
      async () => {
        const r = await session.executeScript('return window.__largeState', [])
        return r && r.shownAt !== null ? r : undefined
      },
      `${count} finds to show`,
      SHOWN_LIMIT_MS,
    )
    await sleep(AFTER_MS)
    const { times } = await desktop.ask('frame-times')
    const end = record.shownAt + AFTER_MS
    const inWindow = times.filter((t) => t >= record.answerAt && t <= end)
    const edges = [record.answerAt, ...inWindow, end]
    let longestGap = 0
    for (let i = 1; i < edges.length; i++) longestGap = Math.max(longestGap, edges[i] - edges[i - 1])
    if (TRACE) {
      const fresh = await session.executeScript('return window.__largeState', [])
      printTrace(count, fresh, times)
    }
    return {
      shownMs: record.shownAt - record.answerAt,
      framesPerS: inWindow.length / ((end - record.answerAt) / 1000),
      longestGapMs: longestGap,
    }
  } finally {
    await app?.stop()
    await desktop.stop()
  }
}

// The page's log lines and late frames, and the tray's longest gaps, in ms
// after the state's answer.
function printTrace(count, record, trayTimes) {
  const at = (t) => `${String(t - record.answerAt).padStart(7)} ms`
  console.log(`\n${count} finds: cards shown at ${at(record.shownAt)}`)
  for (const line of record.lines) console.log(`  ${at(line.t)}  ${line.text}`)
  for (const frame of record.lateFrames) console.log(`  ${at(frame.t)}  page frame ${frame.ms} ms after the one before`)
  const tray = trayTimes.filter((t) => t >= record.answerAt - 1000)
  for (let i = 1; i < tray.length; i++) {
    if (tray[i] - tray[i - 1] > 300) console.log(`  ${at(tray[i])}  tray frame ${Math.round(tray[i] - tray[i - 1])} ms after the one before`)
  }
}

// A run whose driver or application failed to start is tried once more: on
// a busy machine WebKit's first start now and then takes longer than the
// driver waits.
async function runOnceAgain(executable, standIn, count) {
  try {
    return await runOnce(executable, standIn, count)
  } catch (err) {
    process.stderr.write(`finds-bench: ${err.message ?? err}; once more\n`)
    return runOnce(executable, standIn, count)
  }
}

// --- the report ----------------------------------------------------------------------

const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b)
  if (!sorted.length) return null
  const mid = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
}
const fixed = (value, digits) => (value === null ? '—' : value.toFixed(digits))
const pad = (text, width) => String(text).padStart(width)

function report(results, label) {
  console.log(
    `\nLarge states, ${label}, real application (WebKitGTK under Xvfb, popover shown), ${ROUNDS} round(s), medians.` +
      ` shown: the state's answer → the Finds tab's count and first card painted; tray: from the answer to` +
      ` ${AFTER_MS / 1000} s after that.\n`,
  )
  console.log(`${'finds'.padEnd(8)}${pad('shown ms', 10)}${pad('tray frames/s', 15)}${pad('longest gap ms', 16)}   shown ms per round`)
  const rows = SIZES.map((count) => {
    const runs = results.filter((r) => r.count === count)
    const row = {
      count,
      shownMs: median(runs.map((r) => r.shownMs)),
      framesPerS: median(runs.map((r) => r.framesPerS)),
      longestGapMs: median(runs.map((r) => r.longestGapMs)),
      worstGapMs: Math.max(...runs.map((r) => r.longestGapMs)),
    }
    console.log(
      `${String(count).padEnd(8)}${pad(fixed(row.shownMs, 0), 10)}${pad(fixed(row.framesPerS, 1), 15)}` +
        `${pad(fixed(row.longestGapMs, 0), 16)}   ${runs.map((r) => fixed(r.shownMs, 0)).join('  ')}`,
    )
    return row
  })
  console.log('\nGoals:')
  for (const goal of GOALS) {
    const row = rows.find((r) => r.count === goal.finds)
    if (!row) continue
    console.log(`  ${row.shownMs <= goal.shownMs ? 'met    ' : 'NOT MET'}  ${goal.finds} finds shown within ${goal.shownMs} ms (${fixed(row.shownMs, 0)} ms)`)
  }
  for (const row of rows) {
    const ok = row.worstGapMs <= TRAY_GAP_GOAL_MS
    console.log(`  ${ok ? 'met    ' : 'NOT MET'}  ${row.count} finds: the tray never still for more than ${TRAY_GAP_GOAL_MS} ms (worst ${fixed(row.worstGapMs, 0)} ms)`)
  }
}

// --- main -----------------------------------------------------------------------------

const build = buildSettings()
const why = whyNotRunnable(build)
if (why) {
  console.log(`finds-bench: skipped, ${why}`)
  process.exit(0)
}
const EXECUTABLES = AGAINST ? [build.executable, resolve(AGAINST)] : [build.executable]
const port = Number(new URL(build.origin).port || 80)
if (await portAnswers(port)) {
  console.log(`finds-bench: skipped, port ${port}, which the build talks to, is in use (a stand-in or a test run?)`)
  process.exit(0)
}
const standIn = await startStandIn(port)
const results = []
try {
  for (let round = 1; round <= ROUNDS; round++) {
    for (const count of SIZES) {
      for (const executable of EXECUTABLES) {
        process.stderr.write(`finds-bench: round ${round} of ${ROUNDS}, ${count} finds, ${executable}\n`)
        results.push({ executable, count, ...(await runOnceAgain(executable, standIn, count)) })
      }
    }
  }
} finally {
  standIn.stop()
}
for (const executable of EXECUTABLES) {
  report(
    results.filter((r) => r.executable === executable),
    executable === build.executable ? BUILD_DIR : `against ${executable}`,
  )
}
