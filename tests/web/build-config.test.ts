// @vitest-environment node
// The page's build: Rolldown's notice that it drops the "use client"
// directives of the libraries' files stays out of the output, and nothing
// else does.

import { build, createLogger, type Rolldown } from 'vite'
import { describe, expect, it, vi } from 'vitest'
import viteConfig, { quietLibraryClientDirectives } from '../../vite.config'

const LIBRARY_FILE = '/src/node_modules/@tanstack/react-query/build/modern/useQueries.js'
const OWN_FILE = '/src/frontend/popover/root.tsx'

function directiveLog(directive: string, file: string): Rolldown.RolldownLog {
  return {
    code: 'MODULE_LEVEL_DIRECTIVE',
    message: `[MODULE_LEVEL_DIRECTIVE] The semantics of the module level directive "${directive}" in "${file}" may not be preserved when bundling.`,
    id: file,
    loc: { line: 1, column: 0, file },
  }
}

describe('the build log filter', () => {
  it.each([
    { name: '"use client" in a library file', level: 'warn', log: directiveLog('use client', LIBRARY_FILE), shown: false },
    { name: '"use client" in a file of the page', level: 'warn', log: directiveLog('use client', OWN_FILE), shown: true },
    { name: 'another directive in a library file', level: 'warn', log: directiveLog('use server', LIBRARY_FILE), shown: true },
    { name: 'another warning about a library file', level: 'warn', log: { ...directiveLog('use client', LIBRARY_FILE), code: 'EVAL' }, shown: true },
    { name: 'the same notice at another level', level: 'info', log: directiveLog('use client', LIBRARY_FILE), shown: true },
  ] as const)('$name: shown $shown', ({ level, log, shown }) => {
    const handler = vi.fn()
    quietLibraryClientDirectives(level, log, handler)
    expect(handler.mock.calls).toEqual(shown ? [[level, log]] : [])
  })

  it('leaves no "use client" notice in the output of the page build', async () => {
    const logger = createLogger('warn')
    const warned: string[] = []
    logger.warn = (message) => void warned.push(message)
    logger.warnOnce = logger.warn
    await build({
      ...viteConfig,
      configFile: false,
      logLevel: 'warn',
      customLogger: logger,
      build: { ...viteConfig.build, write: false },
    })
    expect(warned.filter((message) => message.includes('use client'))).toEqual([])
  }, 60_000)
})
