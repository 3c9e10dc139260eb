import { fileURLToPath } from 'node:url'
import { defineConfig, mergeConfig } from 'vitest/config'
import { appTestsRequired } from './tests/app/app-build.ts'
import viteConfig from './vite.config.ts'

const fromRoot = (path: string): string => fileURLToPath(new URL(path, import.meta.url))

// The real application's tests drive the built executable that FENIK_APP
// names (`make test` sets it). A developer's plain run without it leaves them
// out, saying so; under make or CI they always run, and fail without it.
const appTests = Boolean(process.env.FENIK_APP) || appTestsRequired()
// Every project that extends this file loads it again: say it once.
const saidOnce = globalThis as { fenikAppTestsLeftOut?: boolean }
if (!appTests && !saidOnce.fenikAppTestsLeftOut) {
  saidOnce.fenikAppTestsLeftOut = true
  console.warn(
    'vitest: the "app" project (tests/app) is left out because FENIK_APP is not set; ' +
      'run it with FENIK_APP=build/zolva-fenik npx vitest run --project app',
  )
}

export default mergeConfig(
  viteConfig,
  defineConfig({
    root: fromRoot('.'),
    test: {
      projects: [
        {
          extends: true,
          test: {
            name: 'unit',
            environment: 'jsdom',
            include: ['tests/web/**/*.test.ts', 'tests/web/**/*.test.tsx'],
            // Bounds against a hang, not for speed: on a loaded machine a
            // file's first test (its imports) and a large list's rendering
            // take many times what they take alone.
            testTimeout: 60_000,
            hookTimeout: 60_000,
            setupFiles: ['tests/web/wait-bounds.ts'],
          },
        },
        {
          extends: true,
          test: {
            name: 'e2e',
            environment: 'node',
            include: ['tests/e2e/**/*.test.ts'],
            globalSetup: ['tests/e2e/global-setup.ts'],
            // Bounds against a hang: a browser on a loaded machine takes
            // several times what it takes alone.
            testTimeout: 120_000,
            hookTimeout: 120_000,
          },
        },
        ...(appTests
          ? [
              {
                extends: true as const,
                test: {
                  name: 'app',
                  environment: 'node',
                  include: ['tests/app/**/*.test.ts'],
                  // Each file starts the stand-in on the port the build
                  // talks to, so files take turns.
                  fileParallelism: false,
                  testTimeout: 120_000,
                  hookTimeout: 180_000,
                  // The WebDriver client's own chatter stays out of the report.
                  env: { WDIO_LOG_LEVEL: 'silent' },
                },
              },
            ]
          : []),
      ],
    },
  }),
)
