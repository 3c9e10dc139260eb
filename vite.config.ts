import { fileURLToPath } from 'node:url'
import { defineConfig, type BuildOptions } from 'vite'

const fromRoot = (path: string): string => fileURLToPath(new URL(path, import.meta.url))

type OnLog = NonNullable<NonNullable<BuildOptions['rolldownOptions']>['onLog']>

// TanStack Query marks its files "use client" for servers that render React;
// a page bundled for the browser has no use for the directive, and Rolldown
// warns for each file that it drops it. Exactly that warning, for files under
// node_modules, is left out, so that any other warning stands out.
export const quietLibraryClientDirectives: OnLog = (level, log, handler) => {
  const file = log.id ?? log.loc?.file ?? ''
  const libraryClientDirective =
    level === 'warn' &&
    log.code === 'MODULE_LEVEL_DIRECTIVE' &&
    log.message.includes('"use client"') &&
    file.split(/[\\/]/).includes('node_modules')
  if (!libraryClientDirective) handler(level, log)
}

// One page, one script, one style sheet: the shell packs exactly what lands in
// the output folder, so nothing here may add files the page does not load.
export default defineConfig({
  root: fromRoot('./frontend'),
  base: '/',
  publicDir: false,
  resolve: {
    alias: { '@platform': fromRoot('./platform/js') },
  },
  oxc: {
    jsx: { runtime: 'automatic' },
  },
  build: {
    outDir: fromRoot('./frontend/dist'),
    emptyOutDir: true,
    // A single chunk never preloads anything, so the polyfill would be dead weight.
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rolldownOptions: { onLog: quietLibraryClientDirectives },
  },
})
