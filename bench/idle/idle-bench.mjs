// What the application costs while it sits in the menu bar, against the web
// engine's own floor: a minimal WebKitGTK program with one view on an empty
// page. Every program runs on a desktop of its own (Xvfb, a session bus, a
// stand-in panel, HOME and the XDG folders in a temporary folder); they start
// one after another, so that start-up times are not made up of each other's,
// and are then measured side by side over the same window, so that the ratios
// hold however busy the machine is.
//
// CPU is the time on a processor of every thread of the program and of the
// processes it started (WebKit's web and network processes), from each
// thread's schedstat, in % of one core; "runs/s" counts how often those
// threads were put on a processor. PSS is summed over the same processes at
// the end of the window, and so is the private memory (USS). The panel's, the
// bus's and the X server's time is shown apart as "desktop".
//
// node bench/idle/idle-bench.mjs [--build DIR] [--against DIR] [--warm-up S] [--window S] [--rounds N]
//                                [--only key,key] [--threads]
//
// --against runs the application's rows of a second build in the same round,
// for a before-and-after comparison that the machine's load cannot skew.

import { spawn } from 'node:child_process'
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { Desktop } from './desktop.mjs'

const fromRoot = (path) => fileURLToPath(new URL(`../../${path}`, import.meta.url))

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`)
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback
}
const BUILD_DIR = option('build', process.env.BUILD_DIR ?? 'build')
const AGAINST_DIR = option('against', '')
const WARM_UP_S = Number(option('warm-up', 10))
const WINDOW_S = Number(option('window', 30))
const ROUNDS = Number(option('rounds', 1))
const ONLY = option('only', '')
const SHOW_THREADS = process.argv.includes('--threads')

const minimalExe = join(BUILD_DIR, 'bench/idle/zf_idle_minimal')
const appExe = join(BUILD_DIR, 'zolva-fenik')
const pageAppExe = join(BUILD_DIR, 'bench/idle/zf_idle_page_app')
const wakeCostExe = join(BUILD_DIR, 'bench/idle/zf_idle_wake_cost')

// Hidden rows compare with the hidden minimal program, shown rows with the
// shown one. The application's own page starts the pet with nobody signed
// in; "ticks only" is the shell with a page that listens to the tick and does
// nothing else.
const PROGRAMS = [
  { key: 'minimal', label: 'minimal WebKitGTK program, hidden', exe: minimalExe, args: [], base: 'minimal' },
  { key: 'minimal-shown', label: 'minimal WebKitGTK program, shown', exe: minimalExe, args: ['--show'], base: 'minimal-shown' },
  { key: 'ticks', label: 'shell, ticks only, hidden', exe: pageAppExe, args: [], base: 'minimal', app: true, page: 'ticks-page' },
  // The tray animator alone (`pet-page/`): the application's row less the
  // rest of its page.
  { key: 'pet', label: 'shell, pet only, hidden', exe: pageAppExe, args: [], base: 'minimal', app: true, pet: true, page: 'pet-page' },
  { key: 'app', label: 'zolva-fenik, pet animating, hidden', exe: appExe, args: [], base: 'minimal', app: true, pet: true },
  { key: 'app-shown', label: 'zolva-fenik, pet animating, shown', exe: appExe, args: [], base: 'minimal-shown', app: true, pet: true, show: true },
  // With reduced motion the face stops breathing and frames go out only when
  // it changes: the cost of the tick and the face's step without the frames.
  { key: 'app-still', label: 'zolva-fenik, reduced motion, hidden', exe: appExe, args: [], base: 'minimal', app: true, pet: true, reducedMotion: true },
]
if (AGAINST_DIR) {
  const exes = new Map([
    [appExe, join(AGAINST_DIR, 'zolva-fenik')],
    [pageAppExe, join(AGAINST_DIR, 'bench/idle/zf_idle_page_app')],
  ])
  for (const p of PROGRAMS.filter((x) => exes.has(x.exe))) {
    PROGRAMS.push({ ...p, key: `${p.key}@against`, label: `${p.label} [against]`, exe: exes.get(p.exe) })
  }
}
const CHOSEN = ONLY ? PROGRAMS.filter((p) => ONLY.split(',').includes(p.key.replace('@against', ''))).flatMap((p) => [p.base, p.key]) : null
// The rows asked for and the minimal programs they compare with.
const RUN = CHOSEN ? PROGRAMS.filter((p) => CHOSEN.includes(p.key)) : PROGRAMS

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const nowNs = () => process.hrtime.bigint()

// --- /proc ---------------------------------------------------------------------

function readText(path) {
  try {
    return readFileSync(path, 'utf8')
  } catch {
    return null
  }
}

function parentOf(pid) {
  const stat = readText(`/proc/${pid}/stat`)
  if (!stat) return null
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
}

// The process and every process below it.
function processTree(root) {
  const children = new Map()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    const parent = parentOf(name)
    if (parent === null) continue
    if (!children.has(parent)) children.set(parent, [])
    children.get(parent).push(Number(name))
  }
  const out = []
  const queue = [root]
  while (queue.length) {
    const pid = queue.shift()
    if (!existsSync(`/proc/${pid}`)) continue
    out.push(pid)
    queue.push(...(children.get(pid) ?? []))
  }
  return out
}

// Every thread's time on a processor (ns) and number of runs, by thread id.
function sampleThreads(pids, into) {
  for (const pid of pids) {
    const processName = (readText(`/proc/${pid}/comm`) ?? '?').trim()
    let tids = []
    try {
      tids = readdirSync(`/proc/${pid}/task`)
    } catch {
      continue
    }
    for (const tid of tids) {
      const sched = readText(`/proc/${pid}/task/${tid}/schedstat`)
      if (!sched) continue
      const [ns, , runs] = sched.trim().split(' ').map(Number)
      const name = (readText(`/proc/${pid}/task/${tid}/comm`) ?? '?').trim()
      into.set(`${pid}/${tid}`, { pid, processName, name, ns, runs })
    }
  }
  return into
}

// PSS in kB by process name, and the private memory (USS) of them all: PSS
// shares each library page among every process that maps it, so it also
// moves with what else runs on the machine.
function memoryKb(pids) {
  const pss = new Map()
  let priv = 0
  for (const pid of pids) {
    const rollup = readText(`/proc/${pid}/smaps_rollup`)
    const match = rollup && /^Pss:\s+(\d+) kB/m.exec(rollup)
    if (!match) continue
    const name = (readText(`/proc/${pid}/comm`) ?? '?').trim()
    pss.set(name, (pss.get(name) ?? 0) + Number(match[1]))
    for (const m of rollup.matchAll(/^Private_(?:Clean|Dirty):\s+(\d+) kB/gm)) priv += Number(m[1])
  }
  return { pss, priv }
}

// --- one program ---------------------------------------------------------------------

async function startProgram(p, pages) {
  const desktop = await Desktop.start(p.key, { reducedMotion: p.reducedMotion })
  const env = { ...desktop.env }
  if (p.page) env.ZF_BENCH_PAGE_DIR = pages.get(p.page)
  const log = openSync(join(desktop.root, 'program.log'), 'a')
  const started = nowNs()
  const child = spawn(p.exe, p.args, { env, stdio: ['ignore', 'pipe', log] })
  closeSync(log)
  const run = { p, desktop, child, started, times: {}, ended: false }
  child.on('exit', () => {
    run.ended = true
  })
  const loaded = new Promise((resolve) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (line === 'loaded') resolve(nowNs())
    })
  })
  const sinceExec = (t) => Number(BigInt(t) - started) / 1e6
  if (p.app) {
    run.times.icon = sinceExec((await desktop.waitFor((m) => m.event === 'registered')).t)
    if (p.pet) run.times.frame = sinceExec((await desktop.waitFor((m) => m.event === 'first-frame')).t)
    if (p.show) {
      await desktop.ask('activate')
      await sleep(1000)
      run.shownOk = desktop.windowViewable('Zolva Fenik')
    }
  } else {
    run.times.loaded = sinceExec(await loaded)
    if (p.show) run.shownOk = desktop.windowViewable('minimal')
  }
  return run
}

async function stopProgram(run) {
  const pids = processTree(run.child.pid)
  for (const pid of pids.reverse()) {
    try {
      process.kill(pid, 'SIGTERM')
    } catch {
      // already gone
    }
  }
  await sleep(300)
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL')
    } catch {
      // already gone
    }
  }
  await run.desktop.stop()
}

async function measure(runs) {
  const trees = () => runs.map((r) => ({ program: processTree(r.child.pid), desktop: r.desktop.desktopPids() }))
  const first = trees().map((t) => ({ program: sampleThreads(t.program, new Map()), desktop: sampleThreads(t.desktop, new Map()) }))
  const last = first.map((s) => ({ program: new Map(s.program), desktop: new Map(s.desktop) }))
  const frames0 = await Promise.all(runs.map((r) => (r.p.app ? r.desktop.ask('frames') : null)))
  const wakeCost = measureWakeCost(WINDOW_S)
  const t0 = nowNs()
  const end = t0 + BigInt(WINDOW_S * 1e9)
  // Threads that end within the window keep what they ran until the last
  // sample before their end.
  while (nowNs() < end) {
    await sleep(Math.min(1000, Number(end - nowNs()) / 1e6))
    trees().forEach((t, i) => {
      sampleThreads(t.program, last[i].program)
      sampleThreads(t.desktop, last[i].desktop)
    })
  }
  const elapsedNs = Number(nowNs() - t0)
  const frames1 = await Promise.all(runs.map((r) => (r.p.app ? r.desktop.ask('frames') : null)))
  const memory = trees().map((t) => memoryKb(t.program))
  const wakeUs = await wakeCost
  return runs.map((run, i) => {
    const threads = []
    for (const [id, now] of last[i].program) {
      const before = first[i].program.get(id)
      threads.push({ ...now, ns: now.ns - (before?.ns ?? 0), runs: now.runs - (before?.runs ?? 0) })
    }
    let desktopNs = 0
    for (const [id, now] of last[i].desktop) desktopNs += now.ns - (first[i].desktop.get(id)?.ns ?? 0)
    const ns = threads.reduce((sum, t) => sum + t.ns, 0)
    const runsTotal = threads.reduce((sum, t) => sum + t.runs, 0)
    const frames = run.p.app ? (frames1[i].frames - frames0[i].frames) / (elapsedNs / 1e9) : null
    return {
      key: run.p.key,
      wakeUs,
      cpu: (ns / elapsedNs) * 100,
      runsPerS: runsTotal / (elapsedNs / 1e9),
      pssMb: [...memory[i].pss.values()].reduce((sum, kb) => sum + kb, 0) / 1024,
      ussMb: memory[i].priv / 1024,
      pssByProcess: memory[i].pss,
      desktopCpu: (desktopNs / elapsedNs) * 100,
      framesPerS: frames,
      times: run.times,
      shownOk: run.shownOk,
      ended: run.ended,
      threads: threads.map((t) => ({ ...t, cpu: (t.ns / elapsedNs) * 100, runsPerS: t.runs / (elapsedNs / 1e9) })),
    }
  })
}

// CPU time per wake-up of a thread that does nothing else, in µs, over the
// same window as the programs.
function measureWakeCost(seconds) {
  return new Promise((resolve) => {
    const child = spawn(wakeCostExe, [String(seconds)], { stdio: ['ignore', 'pipe', 'inherit'] })
    let text = ''
    child.stdout.on('data', (chunk) => (text += chunk))
    child.on('exit', () => {
      try {
        const { wakes, cpu_ns: ns } = JSON.parse(text)
        resolve(ns / wakes / 1000)
      } catch {
        resolve(null)
      }
    })
  })
}

async function round(pages) {
  const runs = []
  try {
    for (const p of RUN) runs.push(await startProgram(p, pages))
    // The warm-up counts from the last start; the others have had longer.
    await sleep(WARM_UP_S * 1000)
    return await measure(runs)
  } finally {
    await Promise.all(runs.map(stopProgram))
  }
}

// --- the page -----------------------------------------------------------------------

async function buildPages() {
  const { build } = await import('vite')
  const pages = new Map()
  for (const name of new Set(RUN.filter((p) => p.page).map((p) => p.page))) {
    const dir = mkdtempSync(join(tmpdir(), `zf-idle-${name}-`))
    await build({
      configFile: fromRoot('vite.config.ts'),
      root: fromRoot(`bench/idle/${name}`),
      logLevel: 'warn',
      build: { outDir: dir, emptyOutDir: true },
    })
    pages.set(name, dir)
  }
  return pages
}

// --- the report -----------------------------------------------------------------------

const median = (values) => {
  const sorted = values.filter((v) => v !== null && v !== undefined && !Number.isNaN(v)).sort((a, b) => a - b)
  if (!sorted.length) return null
  const mid = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
}
const fixed = (value, digits) => (value === null || value === undefined ? '—' : value.toFixed(digits))
const pad = (text, width) => String(text).padStart(width)

function summarise(rounds) {
  return RUN.map((p) => {
    const of = rounds.map((r) => r.find((x) => x.key === p.key))
    const bases = rounds.map((r) => r.find((x) => x.key === p.base))
    const ratio = (field) => median(of.map((x, i) => (bases[i] ? x[field] / bases[i][field] : null)))
    return {
      p,
      cpu: median(of.map((x) => x.cpu)),
      cpuRatio: ratio('cpu'),
      runsPerS: median(of.map((x) => x.runsPerS)),
      pssMb: median(of.map((x) => x.pssMb)),
      pssRatio: ratio('pssMb'),
      ussMb: median(of.map((x) => x.ussMb)),
      desktopCpu: median(of.map((x) => x.desktopCpu)),
      framesPerS: median(of.map((x) => x.framesPerS)),
      ready: median(of.map((x) => x.times.loaded ?? x.times.icon)),
      frame: median(of.map((x) => x.times.frame)),
      shownOk: of.every((x) => x.shownOk !== false),
      ended: of.some((x) => x.ended),
      cpus: of.map((x) => x.cpu),
    }
  })
}

function printTable(rows) {
  console.log(
    `${'program'.padEnd(46)}${pad('CPU %', 9)}${pad('× min', 9)}${pad('runs/s', 8)}${pad('PSS MB', 8)}${pad('× min', 7)}${pad('USS MB', 8)}` +
      `${pad('desktop %', 11)}${pad('frames/s', 10)}${pad('ready ms', 10)}${pad('frame ms', 10)}`,
  )
  for (const r of rows) {
    const label = r.p.label + (r.ended ? ' (ENDED EARLY)' : r.shownOk ? '' : ' (NOT SHOWN)')
    console.log(
      `${label.padEnd(46)}${pad(fixed(r.cpu, 2), 9)}${pad(fixed(r.cpuRatio, 1), 9)}${pad(fixed(r.runsPerS, 0), 8)}` +
        `${pad(fixed(r.pssMb, 0), 8)}${pad(fixed(r.pssRatio, 2), 7)}${pad(fixed(r.ussMb, 0), 8)}${pad(fixed(r.desktopCpu, 2), 11)}` +
        `${pad(fixed(r.framesPerS, 1), 10)}${pad(fixed(r.ready, 0), 10)}${pad(fixed(r.frame, 0), 10)}`,
    )
  }
  if (ROUNDS > 1) {
    console.log('\nCPU % per round:')
    for (const r of rows) console.log(`  ${r.p.key.padEnd(16)}${r.cpus.map((c) => fixed(c, 2)).join('  ')}`)
  }
}

function printThreads(rounds) {
  const last = rounds[rounds.length - 1]
  for (const result of last) {
    const p = PROGRAMS.find((x) => x.key === result.key)
    if (!p.app && !SHOW_THREADS) continue
    console.log(`\n${p.label}: where the time goes (last round)`)
    const byProcess = new Map()
    for (const t of result.threads) {
      const entry = byProcess.get(t.processName) ?? { cpu: 0, runsPerS: 0 }
      entry.cpu += t.cpu
      entry.runsPerS += t.runsPerS
      byProcess.set(t.processName, entry)
    }
    for (const [name, e] of [...byProcess].sort((a, b) => b[1].cpu - a[1].cpu)) {
      const pss = (result.pssByProcess.get(name) ?? 0) / 1024
      console.log(`  ${name.padEnd(24)}${pad(fixed(e.cpu, 3), 8)} %${pad(fixed(e.runsPerS, 0), 7)} runs/s${pad(fixed(pss, 0), 7)} MB`)
    }
    const top = [...result.threads].sort((a, b) => b.cpu - a.cpu).slice(0, SHOW_THREADS ? 20 : 8)
    for (const t of top) {
      console.log(
        `    ${(t.processName + ' / ' + t.name).padEnd(40)}${pad(fixed(t.cpu, 3), 8)} %${pad(fixed(t.runsPerS, 0), 7)} runs/s`,
      )
    }
  }
}

function printGoals(rows) {
  const row = (key) => rows.find((r) => r.p.key === key)
  const checks = []
  const app = row('app')
  if (app) {
    checks.push([`pet animating, hidden: under 1 % of a core (${fixed(app.cpu, 2)} %)`, app.cpu < 1])
    checks.push([`pet animating, hidden: at most 3 × the minimal program (${fixed(app.cpuRatio, 2)} ×)`, app.cpuRatio <= 3])
    checks.push([`PSS at most 1.1 × the minimal program (${fixed(app.pssRatio, 2)} ×)`, app.pssRatio <= 1.1])
    checks.push([`first tray frame within 1 s of exec (${fixed(app.frame, 0)} ms)`, app.frame <= 1000])
  }
  const ticks = row('ticks')
  if (ticks) {
    checks.push([`no animation, hidden: at most 1.5 × the minimal program (${fixed(ticks.cpuRatio, 2)} ×)`, ticks.cpuRatio <= 1.5])
  }
  if (!checks.length) return
  console.log('\nGoals:')
  for (const [text, ok] of checks) console.log(`  ${ok ? 'met    ' : 'NOT MET'}  ${text}`)
}

// --- main -----------------------------------------------------------------------------

const missing = [...new Set([...RUN.map((p) => p.exe), wakeCostExe])].filter((exe) => !existsSync(exe))
if (missing.length) {
  console.log(`idle-bench: skipped, not built: ${missing.join(', ')} (the idle benchmark needs the GTK backend)`)
  process.exit(0)
}

const pages = await buildPages()
const rounds = []
try {
  for (let i = 0; i < ROUNDS; i++) {
    process.stderr.write(`idle-bench: round ${i + 1} of ${ROUNDS} (${WARM_UP_S} s warm-up, ${WINDOW_S} s window)\n`)
    rounds.push(await round(pages))
  }
} finally {
  for (const dir of pages.values()) rmSync(dir, { recursive: true, force: true })
}
const rows = summarise(rounds)
const wakeUs = median(rounds.map((r) => r[0]?.wakeUs))
console.log(
  `\nIdle cost, ${WINDOW_S} s window after ${WARM_UP_S} s warm-up, ${ROUNDS} round(s), medians; × min is the ratio to the` +
    ` minimal program (hidden or shown) in the same round. ready: exec → page loaded (minimal) or tray icon registered;` +
    ` frame: exec → first tray frame.\n`,
)
printTable(rows)
console.log(
  `\nA thread that only sleeps and wakes used ${fixed(wakeUs, 0)} µs of CPU per wake-up during the window: at that` +
    ` price ${fixed(wakeUs === null ? null : 1e4 / wakeUs, 0)} runs/s make 1 % of a core.`,
)
printThreads(rounds)
printGoals(rows)
