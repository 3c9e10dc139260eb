// Which rows of a long list lie in a stretch of its height, worked out from
// the rows' heights alone, so that the list can render those rows (and a few
// it must keep) with empty space standing in for the others.

// A run of consecutive rows, from `start` up to but not including `end`.
export interface RowRun {
  start: number
  end: number
}

// The top of every row, in pixels from the list's top, and last the list's
// whole height: tops[i] is the sum of the heights of the rows before row i.
export function rowTops(count: number, heightOf: (index: number) => number): number[] {
  const tops = new Array<number>(count + 1)
  let top = 0
  tops[0] = 0
  for (let i = 0; i < count; i++) {
    top += heightOf(i)
    tops[i + 1] = top
  }
  return tops
}

// The rows that overlap the stretch from `from` to `to`, in list pixels. A
// stretch of no height (a list not laid out yet) still yields the row at
// `from`, and one beyond either end the nearest row.
export function rowsInView(tops: readonly number[], from: number, to: number): RowRun {
  const count = tops.length - 1
  if (count <= 0) return { start: 0, end: 0 }
  // The first row whose bottom lies below `from`.
  let low = 0
  let high = count - 1
  while (low < high) {
    const mid = (low + high) >> 1
    if ((tops[mid + 1] as number) <= from) low = mid + 1
    else high = mid
  }
  const start = low
  // The first row from `start` on whose top lies at or below `to`.
  high = count
  while (low < high) {
    const mid = (low + high) >> 1
    if ((tops[mid] as number) < to) low = mid + 1
    else high = mid
  }
  return { start, end: Math.max(low, start + 1) }
}

// The rows to render: the run in view and the single rows kept besides
// (indexes; out-of-range ones are ignored), as ordered runs that do not touch.
export function rowRuns(count: number, inView: RowRun, kept: readonly number[]): RowRun[] {
  const runs: RowRun[] = []
  const singles = kept.filter((i) => Number.isInteger(i) && i >= 0 && i < count).map((i) => ({ start: i, end: i + 1 }))
  const start = Math.max(0, Math.min(inView.start, count))
  const end = Math.max(start, Math.min(inView.end, count))
  const all = end > start ? [...singles, { start, end }] : singles
  all.sort((a, b) => a.start - b.start)
  for (const run of all) {
    const last = runs[runs.length - 1]
    if (last && run.start <= last.end) last.end = Math.max(last.end, run.end)
    else runs.push({ ...run })
  }
  return runs
}
