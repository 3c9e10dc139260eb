// Builds the pet's development page (tests/pet-page, never shipped) into a
// folder of its own for the end-to-end tests.

import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'

const fromRoot = (path: string): string => fileURLToPath(new URL(`../../${path}`, import.meta.url))

export interface BuiltPage {
  dir: string
  remove: () => void
}

export async function buildPetPage(): Promise<BuiltPage> {
  const dir = mkdtempSync(join(tmpdir(), 'fenik-pet-page-'))
  await build({
    configFile: false,
    root: fromRoot('tests/pet-page'),
    base: '/',
    publicDir: false,
    logLevel: 'warn',
    resolve: { alias: { '@platform': fromRoot('platform/js') } },
    oxc: { jsx: { runtime: 'automatic' } },
    build: { outDir: dir, emptyOutDir: true, reportCompressedSize: false },
  })
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) }
}
