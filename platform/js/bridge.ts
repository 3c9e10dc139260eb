// The object the shell injects into every page at document start. Only the
// modules of this folder touch it: pages import `invoke`, `listen` and the
// component modules instead.

export interface PlatformBridge {
  readonly version: number
  // The shell calls this to deliver an event; `event.ts` replaces the
  // injected no-op with its own delivery the first time a page listens.
  dispatch: (event: string, payload: unknown) => void
}

declare global {
  interface Window {
    __PLATFORM_BRIDGE__?: PlatformBridge
  }
}

export function platformBridge(): PlatformBridge | undefined {
  if (typeof window === 'undefined') return undefined
  const bridge = window.__PLATFORM_BRIDGE__
  return typeof bridge === 'object' && bridge !== null ? bridge : undefined
}
