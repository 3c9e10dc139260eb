// Keeps the DOM of a long list of rows small: only the rows in or near the
// scrolled view are rendered, with empty space of the other rows' height
// above and below. A row's height is measured once it has been rendered;
// rows never rendered count with the height of the first row measured, which
// is what the styles make of a typical row.

import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react'
import { rowRuns, rowsInView, rowTops, type RowRun } from './rows-in-view'

// Up to this many rows the list renders every row, as a short list always has.
export const ALL_ROWS_UP_TO = 50
// Rendered beyond each edge of the view, so that scrolling and moving the
// keyboard focus always find the next rows there.
export const OVERSCAN_PX = 480
// A row's height until one has been measured.
const FIRST_GUESS_PX = 96

interface View {
  // The scrolled view's top, in pixels from the list's top, and its height.
  top: number
  height: number
}

interface RenderedRow {
  id: string
  index: number
  // The height it counted with when rendered; null when it was not measured
  // yet and counted with the guess.
  measured: number | null
  guess: number
}

export interface RowWindow {
  // The rows to render, in order; between and around them the gaps below.
  runs: RowRun[]
  // The height of the rows from `from` up to `to`, for the gaps.
  heightBetween: (from: number, to: number) => number
  // The element that holds the rows; its children are the rows and the gaps,
  // gaps marked with the attribute data-row-gap. Its parent scrolls it.
  listRef: RefObject<HTMLDivElement | null>
}

function viewOf(scroller: HTMLElement, list: HTMLElement): View {
  const listTop = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop + scroller.scrollTop
  return { top: scroller.scrollTop - listTop, height: scroller.clientHeight }
}

function sameView(a: View, b: View): boolean {
  return Math.round(a.top) === Math.round(b.top) && Math.round(a.height) === Math.round(b.height)
}

// `ids`: the rows in order; `kept`: rows to render wherever they are (a row
// being looked at or holding the keyboard focus), so that they can be
// scrolled to and keep their state.
export function useRowWindow(ids: readonly string[], kept: readonly string[]): RowWindow {
  const listRef = useRef<HTMLDivElement | null>(null)
  const heights = useRef(new Map<string, number>())
  const typical = useRef<number | null>(null)
  const rendered = useRef<RenderedRow[]>([])
  const firstInView = useRef(0)
  const [view, setView] = useState<View>({ top: 0, height: 0 })
  const [, remeasured] = useState(0)
  const windowed = ids.length > ALL_ROWS_UP_TO

  const follow = useCallback(() => {
    const list = listRef.current
    const scroll = list?.parentElement
    if (!list || !scroll) return
    const next = viewOf(scroll, list)
    setView((current) => (sameView(current, next) ? current : next))
  }, [])

  useLayoutEffect(() => {
    const scroll = listRef.current?.parentElement
    if (!windowed || !scroll) return
    follow()
    scroll.addEventListener('scroll', follow, { passive: true })
    const resizes = typeof ResizeObserver === 'function' ? new ResizeObserver(follow) : null
    resizes?.observe(scroll)
    return () => {
      scroll.removeEventListener('scroll', follow)
      resizes?.disconnect()
    }
  }, [windowed, follow])

  const guess = typical.current ?? FIRST_GUESS_PX
  const heightOf = (index: number): number => heights.current.get(ids[index] as string) ?? guess
  const tops = windowed ? rowTops(ids.length, heightOf) : []
  let runs: RowRun[]
  if (windowed) {
    const near = rowsInView(tops, view.top - OVERSCAN_PX, view.top + view.height + OVERSCAN_PX)
    firstInView.current = rowsInView(tops, view.top, view.top + view.height).start
    runs = rowRuns(
      ids.length,
      near,
      kept.map((id) => ids.indexOf(id)),
    )
  } else {
    runs = ids.length > 0 ? [{ start: 0, end: ids.length }] : []
  }
  rendered.current = runs.flatMap((run) =>
    ids.slice(run.start, run.end).map((id, i) => ({ id, index: run.start + i, measured: heights.current.get(id) ?? null, guess })),
  )

  // Measures the rendered rows before the page is painted. Rows above the
  // view that were counted with the guess push what is in view down by
  // their error; scrolling by as much keeps the view where it was.
  useLayoutEffect(() => {
    const list = listRef.current
    const scroll = list?.parentElement
    if (!windowed || !list || !scroll) return
    let changed = false
    let shift = 0
    let k = 0
    for (const child of list.children) {
      if (!(child instanceof HTMLElement) || child.hasAttribute('data-row-gap')) continue
      const row = rendered.current[k++]
      if (!row) break
      const height = child.offsetHeight
      // Nothing is laid out while the page has no layout at all.
      if (height <= 0 || height === row.measured) continue
      if (row.measured === null && row.index < firstInView.current) shift += height - row.guess
      heights.current.set(row.id, height)
      typical.current ??= height
      changed = true
    }
    if (shift !== 0) scroll.scrollTop += shift
    if (changed) remeasured((n) => n + 1)
    const next = viewOf(scroll, list)
    setView((current) => (sameView(current, next) ? current : next))
  })

  const heightBetween = (from: number, to: number): number => (tops[to] ?? 0) - (tops[from] ?? 0)
  return { runs, heightBetween, listRef }
}
