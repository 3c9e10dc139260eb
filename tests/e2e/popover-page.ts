// Builds the popover components' test page (tests/popover-page, never
// shipped) into a folder of its own. The maker's site is the page's own
// "/site", so the flags come from the page's server.

import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import { quietLibraryClientDirectives } from '../../vite.config'

const fromRoot = (path: string): string => fileURLToPath(new URL(`../../${path}`, import.meta.url))

export interface BuiltPage {
  dir: string
  remove: () => void
}

export async function buildPopoverPage(): Promise<BuiltPage> {
  const dir = mkdtempSync(join(tmpdir(), 'fenik-popover-page-'))
  await build({
    configFile: false,
    root: fromRoot('tests/popover-page'),
    base: '/',
    publicDir: fromRoot('tests/popover-page/public'),
    logLevel: 'warn',
    define: { 'import.meta.env.VITE_SITE_ORIGIN': JSON.stringify('/site') },
    resolve: { alias: { '@platform': fromRoot('platform/js') } },
    oxc: { jsx: { runtime: 'automatic' } },
    build: { outDir: dir, emptyOutDir: true, reportCompressedSize: false, rolldownOptions: { onLog: quietLibraryClientDirectives } },
  })
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) }
}
