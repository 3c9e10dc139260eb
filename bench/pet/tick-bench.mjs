// Times the tray animator's `tick` (model step, paint, read-back, compare and,
// when the picture changed, the hand-over of the frame) in headless Chromium,
// and watches the heap over 10,000 ticks.
//
// node bench/pet/tick-bench.mjs [--ticks N]

import { readFileSync, mkdtempSync, rmSync, statSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { extname, join, normalize, sep } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { build } from 'vite'

const fromRoot = (path) => fileURLToPath(new URL(`../../${path}`, import.meta.url))
const TIMED_TICKS = Number(process.argv[process.argv.indexOf('--ticks') + 1]) || 5_000
const WARM_UP_TICKS = 1_000
const HEAP_TICKS = 10_000
const TARGET_MEDIAN_MS = 0.5

const dir = mkdtempSync(join(tmpdir(), 'fenik-tick-bench-'))

async function buildPage() {
  await build({
    configFile: false,
    root: fromRoot('bench/pet/page'),
    base: '/',
    publicDir: false,
    logLevel: 'warn',
    resolve: { alias: { '@platform': fromRoot('platform/js') } },
    build: { outDir: dir, emptyOutDir: true, reportCompressedSize: false },
  })
}

// Cross-origin isolated, so that the page's clock is precise to microseconds
// rather than a tenth of a millisecond.
async function serve() {
  const root = normalize(dir + sep)
  const types = { '.html': 'text/html', '.js': 'text/javascript' }
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://x').pathname
    const file = normalize(join(root, path === '/' ? 'index.html' : path))
    if (!file.startsWith(root) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end()
      return
    }
    response
      .writeHead(200, {
        'content-type': types[extname(file)] ?? 'application/octet-stream',
        'cross-origin-opener-policy': 'same-origin',
        'cross-origin-embedder-policy': 'require-corp',
      })
      .end(readFileSync(file))
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) }
}

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
}

const fmt = (ms) => `${(ms * 1000).toFixed(1)} µs`
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`

await buildPage()
const server = await serve()
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
})
try {
  const page = await browser.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  await page.goto(server.origin + '/')
  await page.waitForFunction(() => window.tickBench !== undefined)
  if (!(await page.evaluate(() => crossOriginIsolated))) console.warn('tick-bench: the page is not cross-origin isolated; timings are coarse')
  const cdp = await page.context().newCDPSession(page)
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage')
    return (await cdp.send('Runtime.getHeapUsage')).usedSize
  }

  await page.evaluate(() => window.tickBench.setUp())
  await page.evaluate((n) => window.tickBench.run(n), WARM_UP_TICKS)

  const times = (await page.evaluate((n) => window.tickBench.run(n), TIMED_TICKS)).sort((a, b) => a - b)
  const mean = times.reduce((sum, t) => sum + t, 0) / times.length

  // Two rounds: a leak grows the heap in both, a one-off (code, caches) in the first only.
  const heaps = [await heap()]
  const framesBefore = await page.evaluate(() => window.tickBench.framesSent())
  for (let round = 0; round < 2; round++) {
    await page.evaluate((n) => window.tickBench.run(n), HEAP_TICKS)
    heaps.push(await heap())
  }
  const frames = (await page.evaluate(() => window.tickBench.framesSent())) - framesBefore

  const parts = await page.evaluate((n) => window.tickBench.parts(n), TIMED_TICKS)

  if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`)
  const median = quantile(times, 0.5)
  console.log(`== tray tick (${TIMED_TICKS} ticks after ${WARM_UP_TICKS} to warm up)`)
  console.log(`median ${fmt(median)}   p90 ${fmt(quantile(times, 0.9))}   p99 ${fmt(quantile(times, 0.99))}   mean ${fmt(mean)}   max ${fmt(times.at(-1))}`)
  console.log(`median ${median < TARGET_MEDIAN_MS ? 'within' : 'OVER'} the ${TARGET_MEDIAN_MS} ms target`)
  console.log(`   of which, as medians: ${Object.entries(parts).map(([name, t]) => `${name} ${fmt(quantile(t.sort((a, b) => a - b), 0.5))}`).join('   ')}`)
  console.log(`== heap over two rounds of ${HEAP_TICKS} ticks (after a full collection each time)`)
  console.log(`${heaps.map(kib).join(' -> ')}   growth ${kib(heaps[1] - heaps[0])}, then ${kib(heaps[2] - heaps[1])}`)
  console.log(`frames sent ${frames} (${((100 * frames) / (2 * HEAP_TICKS)).toFixed(0)} % of ticks)`)
} finally {
  await browser.close()
  await server.close()
  rmSync(dir, { recursive: true, force: true })
}
