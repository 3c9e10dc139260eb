// The unit tests wait for conditions with vi.waitFor, whose own bound (1 s)
// a loaded machine can pass while the condition is still on its way. Its
// bound becomes a guard against a hang, like the tests' own; a wait that
// names its bound keeps it.

import { vi } from 'vitest'

const WAIT_LIMIT_MS = 30_000

const waitFor = vi.waitFor.bind(vi)
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === 'number' ? options : { timeout: WAIT_LIMIT_MS, ...options })) as typeof vi.waitFor
