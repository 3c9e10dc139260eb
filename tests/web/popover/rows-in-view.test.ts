import { describe, expect, it } from 'vitest'
import { rowRuns, rowsInView, rowTops } from '../../../frontend/popover/rows-in-view'

describe('rowTops', () => {
  it('gives each row the height of the rows before it, and last the whole height', () => {
    expect(rowTops(4, (i) => [90, 108, 90, 72][i]!)).toEqual([0, 90, 198, 288, 360])
    expect(rowTops(0, () => 90)).toEqual([0])
  })
})

describe('rowsInView', () => {
  // Rows of 100, 50, 100 and 100 pixels: tops 0, 100, 150, 250, bottom 350.
  const tops = [0, 100, 150, 250, 350]
  it.each([
    { name: 'a stretch inside one row', from: 10, to: 90, run: { start: 0, end: 1 } },
    { name: 'a stretch over several rows', from: 120, to: 260, run: { start: 1, end: 4 } },
    { name: 'a stretch that ends on a row top, which it leaves out', from: 0, to: 150, run: { start: 0, end: 2 } },
    { name: 'a stretch that starts on a row bottom, which it leaves out', from: 100, to: 140, run: { start: 1, end: 2 } },
    { name: 'the whole list and more', from: -500, to: 5000, run: { start: 0, end: 4 } },
    { name: 'a stretch of no height', from: 160, to: 160, run: { start: 2, end: 3 } },
    { name: 'a stretch below the list', from: 900, to: 1000, run: { start: 3, end: 4 } },
    { name: 'a stretch above the list', from: -300, to: -100, run: { start: 0, end: 1 } },
  ])('finds the rows of $name', ({ from, to, run }) => {
    expect(rowsInView(tops, from, to)).toEqual(run)
  })

  it('finds nothing in an empty list', () => {
    expect(rowsInView([0], 0, 400)).toEqual({ start: 0, end: 0 })
  })

  it('finds the same rows in a long list as a walk through it would', () => {
    const heights = Array.from({ length: 10_000 }, (_, i) => 88 + ((i * 7) % 3) * 18)
    const long = rowTops(heights.length, (i) => heights[i]!)
    for (const from of [0, 12_345, 500_000, long[long.length - 1]! - 10]) {
      const to = from + 400
      const expected = heights.map((_, i) => i).filter((i) => long[i + 1]! > from && long[i]! < to)
      const { start, end } = rowsInView(long, from, to)
      expect(Array.from({ length: end - start }, (_, i) => start + i)).toEqual(expected)
    }
  })
})

describe('rowRuns', () => {
  it.each([
    { name: 'the rows in view alone', inView: { start: 3, end: 7 }, kept: [], runs: [[3, 7]] },
    { name: 'a kept row inside the view', inView: { start: 3, end: 7 }, kept: [5], runs: [[3, 7]] },
    { name: 'a kept row far below the view', inView: { start: 3, end: 7 }, kept: [40], runs: [[3, 7], [40, 41]] },
    { name: 'a kept row right above the view', inView: { start: 3, end: 7 }, kept: [2], runs: [[2, 7]] },
    { name: 'two kept rows out of order', inView: { start: 10, end: 12 }, kept: [30, 1], runs: [[1, 2], [10, 12], [30, 31]] },
    { name: 'kept rows that are not in the list', inView: { start: 0, end: 2 }, kept: [-1, 50, 1.5], runs: [[0, 2]] },
    { name: 'a view past the end of the list', inView: { start: 60, end: 70 }, kept: [], runs: [] },
  ])('renders $name', ({ inView, kept, runs }) => {
    expect(rowRuns(50, inView, kept).map((run) => [run.start, run.end])).toEqual(runs)
  })
})
