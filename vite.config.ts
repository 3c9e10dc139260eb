import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'

const fromRoot = (path: string): string => fileURLToPath(new URL(path, import.meta.url))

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
  },
})
