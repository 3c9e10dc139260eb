// The ids of every item already met by `notifyNew`, shown or not, so that
// nothing is announced twice. Oldest first; only the newest are kept.

const NOTIFIED_KEY = 'fenik:notified'
const KEEP = 500

// A record that cannot be read counts as empty: items may then be announced
// again, which is better than never again.
export function loadNotified(): Set<string> {
  try {
    const text = window.localStorage.getItem(NOTIFIED_KEY)
    if (!text) return new Set()
    const stored: unknown = JSON.parse(text)
    if (!Array.isArray(stored)) return new Set()
    return new Set(stored.filter((id): id is string => typeof id === 'string' && id !== ''))
  } catch {
    return new Set()
  }
}

// Keeps the newest ids and, wherever they stand, the ids of `current`: the
// items of the state just handled. A state of more items than the record
// keeps would otherwise lose some of its own, and the next run would
// announce them as new.
export function saveNotified(ids: ReadonlySet<string>, current: ReadonlySet<string> = new Set()): void {
  const all = [...ids]
  const newest = all.length - KEEP
  const kept = newest > 0 ? all.filter((id, i) => i >= newest || current.has(id)) : all
  try {
    window.localStorage.setItem(NOTIFIED_KEY, JSON.stringify(kept))
  } catch {
    // Unsaved: this run's additions count for this run only.
  }
}
