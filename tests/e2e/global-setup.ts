// Builds the page once for the end-to-end tests, into a folder of their own, so
// that they always test the current sources; FENIK_DIST names a build to test
// instead (for example the one a CMake build packed).

import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import type { TestProject } from 'vitest/node'

declare module 'vitest' {
  export interface ProvidedContext {
    distDir: string
  }
}

export default async function setup(project: TestProject): Promise<(() => void) | undefined> {
  const given = process.env.FENIK_DIST
  if (given) {
    project.provide('distDir', given)
    return undefined
  }
  const distDir = mkdtempSync(join(tmpdir(), 'fenik-e2e-dist-'))
  await build({
    configFile: fileURLToPath(new URL('../../vite.config.ts', import.meta.url)),
    logLevel: 'warn',
    build: { outDir: distDir, emptyOutDir: true },
  })
  project.provide('distDir', distDir)
  return () => rmSync(distDir, { recursive: true, force: true })
}
