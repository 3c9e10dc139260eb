import { describe, expect, it, vi } from 'vitest'
import { sortedBy } from '../../frontend/core/sorted-by'

describe('sortedBy', () => {
  it('sorts a copy ascending by the key, equal keys in their order in the list', () => {
    const items = [
      { id: 'a', at: 3 },
      { id: 'b', at: 1 },
      { id: 'c', at: 3 },
      { id: 'd', at: 2 },
      { id: 'e', at: 1 },
    ]
    const before = [...items]
    expect(sortedBy(items, (item) => item.at).map((item) => item.id)).toEqual(['b', 'e', 'd', 'a', 'c'])
    expect(items).toEqual(before)
  })

  it('works out each key once however many comparisons the sort makes', () => {
    const items = Array.from({ length: 1000 }, (_, i) => (i * 7919) % 1000)
    const key = vi.fn((n: number) => -n)
    const sorted = sortedBy(items, key)
    expect(key).toHaveBeenCalledTimes(1000)
    expect(sorted.slice(0, 3)).toEqual([999, 998, 997])
  })

  it('gives an empty list for an empty list', () => {
    expect(sortedBy([], () => 0)).toEqual([])
  })
})
