// A sorted copy of a list by a number worked out from each item.

// Ascending; Array.prototype.sort is stable, so equal keys keep their order in
// the list. Each key is worked out once: a sort compares n log n times, and a
// key such as a parsed ISO time costs far more than a comparison.
export function sortedBy<T>(items: readonly T[], key: (item: T) => number): T[] {
  const keyed = items.map((item) => ({ item, key: key(item) }))
  keyed.sort((a, b) => a.key - b.key)
  return keyed.map((entry) => entry.item)
}
