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
    return new Set(stored.filter((id): id is string => typeof id === 'string'))
  } catch {
    return new Set()
  }
}

export function saveNotified(ids: ReadonlySet<string>): void {
  try {
    window.localStorage.setItem(NOTIFIED_KEY, JSON.stringify([...ids].slice(-KEEP)))
  } catch {
    // Unsaved: this run's additions count for this run only.
  }
}
