// Failures and delays that tests ask for: the next requests under a path
// answer with a given status, or wait before they are handled.

export class Faults {
  #failures = []
  #delay = null

  // `count` requests whose path starts with `path` answer `status`.
  failNext({ status, count = 1, path = '/', message }) {
    this.#failures.push({ status, remaining: count, path, message: message ?? `Injected failure (${status})` })
  }

  // `count` requests (every one when count is absent) wait `ms` first.
  delayNext({ ms, count }) {
    this.#delay = ms > 0 ? { ms, remaining: count ?? Infinity } : null
  }

  takeFailure(path) {
    const failure = this.#failures.find((f) => path.startsWith(f.path))
    if (!failure) return null
    failure.remaining -= 1
    if (failure.remaining <= 0) this.#failures.splice(this.#failures.indexOf(failure), 1)
    return { status: failure.status, message: failure.message }
  }

  takeDelay() {
    if (!this.#delay) return 0
    const { ms } = this.#delay
    this.#delay.remaining -= 1
    if (this.#delay.remaining <= 0) this.#delay = null
    return ms
  }

  reset() {
    this.#failures = []
    this.#delay = null
  }
}
