// Waiting for a condition, never for a fixed time: the limits only guard
// against a hang.

// Each step normally takes well under a second, but the first start of
// WebKit on a loaded 2-core machine can take several.
export const STEP_LIMIT_MS = 30_000
const POLL_MS = 50

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

// Polls `check` until it answers something other than undefined or false.
// `givenUp` says why waiting longer is pointless (a process ended), if so.
export async function waitFor<T>(
  check: () => T | undefined | false | Promise<T | undefined | false>,
  what: string,
  timeoutMs = STEP_LIMIT_MS,
  givenUp: () => string | undefined = () => undefined,
): Promise<T> {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const value = await check()
    if (value !== undefined && value !== false) return value
    const reason = givenUp()
    if (reason) throw new Error(`${what}: ${reason}`)
    if (Date.now() > deadline) throw new Error(`${what}: not within ${timeoutMs} ms`)
    await sleep(POLL_MS)
  }
}

// `promise`, or a failure naming `what` once `timeoutMs` has passed.
export function within<T>(promise: Promise<T>, what: string, timeoutMs = STEP_LIMIT_MS): Promise<T> {
  let timer: NodeJS.Timeout | undefined
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: not within ${timeoutMs} ms`)), timeoutMs)
  })
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer))
}
