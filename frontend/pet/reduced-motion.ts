// The system's reduced-motion setting, read live: a change of the setting
// takes effect at the next read. Where media queries are missing it never matches.

const query: MediaQueryList | null =
  typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia('(prefers-reduced-motion: reduce)')
    : null

export function motionReduced(): boolean {
  return query?.matches ?? false
}
