// The requests the stand-in answered, newest last, for tests to read back.

const MAX_ENTRIES = 1000

export class Journal {
  #entries = []

  add(entry) {
    this.#entries.push(entry)
    if (this.#entries.length > MAX_ENTRIES) this.#entries.shift()
  }

  entries() {
    return [...this.#entries]
  }

  clear() {
    this.#entries = []
  }
}
