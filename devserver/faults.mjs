// Failures, delays and misbehaviour that tests ask for: the next requests
// under a path answer with a given status, wait before they are handled, wait
// until the test releases them, or get their answer's headers and then
// nothing more; the next sessions come
// without their user; every account's state carries one fixed entity tag; the
// next state answers carry a body given as it is.

// The first of `list` whose path starts a request's `path`, counted down and
// dropped from the list once used up; null when none applies.
function takeCounted(list, path) {
  const entry = list.find((e) => path.startsWith(e.path))
  if (!entry) return null
  entry.remaining -= 1
  if (entry.remaining <= 0) list.splice(list.indexOf(entry), 1)
  return entry
}

export class Faults {
  #failures = []
  #delay = null
  #hangs = []
  #holds = []
  // The requests held now, oldest first.
  #held = []
  #sessionsWithoutUser = 0
  #fixedEntityTag = null
  #stateBody = null

  // `count` requests whose path starts with `path` answer `status`.
  failNext({ status, count = 1, path = '/', message }) {
    this.#failures.push({ status, remaining: count, path, message: message ?? `Injected failure (${status})` })
  }

  // `count` requests (every one when count is absent) whose path starts with
  // `path` wait `ms` first.
  delayNext({ ms, count, path = '/' }) {
    this.#delay = ms > 0 ? { ms, remaining: count ?? Infinity, path } : null
  }

  // `count` requests whose path starts with `path` are answered with headers
  // and then never a body, for as long as the client waits.
  hangNext({ count = 1, path = '/' }) {
    this.#hangs.push({ remaining: count, path })
  }

  // `count` requests whose path starts with `path` are handled only once the
  // test releases them, however long that takes.
  holdNext({ count = 1, path = '/' }) {
    this.#holds.push({ remaining: count, path })
  }

  // The requests held now: { method, path }, oldest first.
  held() {
    return this.#held.map(({ method, path }) => ({ method, path }))
  }

  // Lets the held requests under `path` be handled, in the order they came;
  // resolves with their number once each has been answered.
  async release(path = '/') {
    const going = this.#held.filter((h) => h.path.startsWith(path))
    this.#held = this.#held.filter((h) => !going.includes(h))
    for (const h of going) h.release()
    await Promise.all(going.map((h) => h.answered))
    return going.length
  }

  // The next `count` answers that hand over a session leave out its user, as
  // a broken auth service might.
  omitUserNext(count) {
    this.#sessionsWithoutUser = count
  }

  // Every account's state answers with `tag` (null: a tag of its content),
  // as a server whose tags name a version of its format rather than the
  // content would.
  fixEntityTag(tag) {
    this.#fixedEntityTag = tag
  }

  // The next `count` state answers (every one when count is absent) carry
  // `body` in place of the account's state, unchecked, as a server gone
  // wrong might send it; a count of 0 ends that.
  answerStateWith({ body, count }) {
    this.#stateBody = count === 0 ? null : { body, remaining: count ?? Infinity }
  }

  // The body a state answer carries instead of the state, if any: { body }.
  takeStateBody() {
    if (!this.#stateBody) return null
    const { body } = this.#stateBody
    this.#stateBody.remaining -= 1
    if (this.#stateBody.remaining <= 0) this.#stateBody = null
    return { body }
  }

  get fixedEntityTag() {
    return this.#fixedEntityTag
  }

  takeFailure(path) {
    const failure = takeCounted(this.#failures, path)
    return failure && { status: failure.status, message: failure.message }
  }

  // Whether this request hangs after its headers.
  takeHang(path) {
    return takeCounted(this.#hangs, path) !== null
  }

  // When this request is held: `released` resolves once the test releases
  // it, and `answered` is to be called once its answer went out.
  takeHold(method, path) {
    if (takeCounted(this.#holds, path) === null) return null
    let release
    let answered
    const entry = {
      method,
      path,
      released: new Promise((resolve) => (release = resolve)),
      answered: new Promise((resolve) => (answered = resolve)),
    }
    entry.release = release
    this.#held.push(entry)
    return { released: entry.released, answered }
  }

  takeDelay(path) {
    if (!this.#delay || !path.startsWith(this.#delay.path)) return 0
    const { ms } = this.#delay
    this.#delay.remaining -= 1
    if (this.#delay.remaining <= 0) this.#delay = null
    return ms
  }

  // Whether this session answer leaves out its user.
  takeOmitUser() {
    if (this.#sessionsWithoutUser === 0) return false
    this.#sessionsWithoutUser -= 1
    return true
  }

  reset() {
    this.#failures = []
    this.#delay = null
    this.#hangs = []
    this.#holds = []
    // Nothing stays held for a test that comes next.
    for (const h of this.#held) h.release()
    this.#held = []
    this.#sessionsWithoutUser = 0
    this.#fixedEntityTag = null
    this.#stateBody = null
  }
}
