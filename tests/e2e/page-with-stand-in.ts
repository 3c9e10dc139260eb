// A page built to talk to a fresh stand-in, served on loopback, with a
// browser to open it in; `close` takes it all down again.

import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import { launchChromium, serveFolder, type Browser, type StaticServer } from './harness'
import { startStandIn, type StandIn } from './stand-in'

export interface PageWithStandIn {
  standIn: StandIn
  pages: StaticServer
  browser: Browser
  close: () => Promise<void>
}

export interface PageOptions {
  // Names the temporary output folder, so a leftover one says whose it is.
  name: string
  // The folder whose index.html is built; the product's page when absent.
  root?: string
}

async function buildPage(outDir: string, origin: string, root: string | undefined): Promise<void> {
  await build({
    configFile: fileURLToPath(new URL('../../vite.config.ts', import.meta.url)),
    root,
    // The libraries' bundling notices are not the test's business.
    logLevel: 'error',
    define: {
      'import.meta.env.VITE_SITE_ORIGIN': JSON.stringify(origin),
      'import.meta.env.VITE_AUTH_SERVICE_URL': JSON.stringify(origin),
      'import.meta.env.VITE_AUTH_PUBLIC_KEY': JSON.stringify('local-anon-key'),
    },
    build: { outDir, emptyOutDir: true },
  })
}

export async function startPageWithStandIn({ name, root }: PageOptions): Promise<PageWithStandIn> {
  // Whatever started is stopped, newest first, also when a later step fails.
  const stops: (() => Promise<void> | void)[] = []
  const close = async (): Promise<void> => {
    for (let stop = stops.pop(); stop; stop = stops.pop()) await stop()
  }
  try {
    const standIn = await startStandIn(['--quiet'])
    stops.push(() => standIn.close())
    const outDir = mkdtempSync(join(tmpdir(), `fenik-${name}-`))
    stops.push(() => rmSync(outDir, { recursive: true, force: true }))
    await buildPage(outDir, standIn.origin, root)
    const pages = await serveFolder(outDir)
    stops.push(() => pages.close())
    const browser = await launchChromium()
    stops.push(() => browser.close())
    return { standIn, pages, browser, close }
  } catch (err) {
    await close().catch(() => undefined)
    throw err
  }
}
