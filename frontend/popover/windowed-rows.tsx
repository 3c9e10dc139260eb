// The children of a list that renders only some of its rows (see
// use-row-window.ts): the rows of each run, and before, between and after
// them an empty block as tall as the rows it stands for.

import type { ReactNode } from 'react'
import type { RowWindow } from './use-row-window'

// `count`: how many rows the list has; `row(i)`: its i-th row, keyed with a
// text that never begins with a NUL, as the gaps' keys do.
export function windowedRows(rowWindow: Pick<RowWindow, 'runs' | 'heightBetween'>, count: number, row: (i: number) => ReactNode): ReactNode[] {
  const rows: ReactNode[] = []
  const gap = (from: number, to: number): void => {
    rows.push(
      <div key={`\u0000${from}`} className="row-gap" data-row-gap="" aria-hidden="true" style={{ height: rowWindow.heightBetween(from, to) }} />,
    )
  }
  let next = 0
  for (const run of rowWindow.runs) {
    if (run.start > next) gap(next, run.start)
    for (let i = run.start; i < run.end; i++) rows.push(row(i))
    next = run.end
  }
  if (next < count) gap(next, count)
  return rows
}
