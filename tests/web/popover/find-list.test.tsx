import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FindGroup } from '../../../frontend/core/view-model'
import { FindList, type FindListProps } from '../../../frontend/popover/find-list'
import { ALL_ROWS_UP_TO } from '../../../frontend/popover/use-row-window'
import { findGroup } from './find-group'
import { mount, type Mounted } from './mount'

// jsdom lays nothing out: the panel is given a height, each card a height by
// its group (90 px unless a test says otherwise), and the list its place in
// the scrolled panel.
const VIEW_PX = 400
const ROW_PX = 90
let rowHeight: (id: string) => number = () => ROW_PX

const restore: (() => void)[] = []

// Replaces a property of a prototype until the test ends.
function stub(owner: object, name: string, descriptor: PropertyDescriptor): void {
  const original = Object.getOwnPropertyDescriptor(owner, name)
  Object.defineProperty(owner, name, { configurable: true, ...descriptor })
  restore.push(() => {
    if (original) Object.defineProperty(owner, name, original)
    else delete (owner as Record<string, unknown>)[name]
  })
}

function rect(top: number): DOMRect {
  return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect
}

beforeEach(() => {
  stub(HTMLElement.prototype, 'clientHeight', {
    get(this: HTMLElement) {
      return this.classList.contains('panel') ? VIEW_PX : 0
    },
  })
  stub(HTMLElement.prototype, 'offsetHeight', {
    get(this: HTMLElement) {
      if (!this.classList.contains('row-wrap')) return 0
      return rowHeight(this.querySelector('article')!.dataset.id!)
    },
  })
  stub(Element.prototype, 'getBoundingClientRect', {
    value(this: Element) {
      const panel = this.closest('.panel')
      return rect(this.classList.contains('find-list') && panel ? -panel.scrollTop : 0)
    },
  })
})

let mounted: Mounted | undefined

afterEach(() => {
  mounted?.unmount()
  mounted = undefined
  for (const undo of restore.splice(0).reverse()) undo()
  rowHeight = () => ROW_PX
})

function groups(count: number): FindGroup[] {
  return Array.from({ length: count }, (_, i) => findGroup(`ev-${i}`, { meta: 'Riga City Council', title: `Tender ${i}` }))
}

const handlers = { onTake: vi.fn(), onPass: vi.fn(), onSnooze: vi.fn() }

function Panel(props: Omit<FindListProps, keyof typeof handlers>) {
  return (
    <div className="panel">
      <FindList {...props} {...handlers} />
    </div>
  )
}

function show(count: number, focused: string | null = null): void {
  mounted = mount(<Panel finds={groups(count)} focused={focused} />)
}

const panel = (): HTMLElement => mounted!.container.querySelector('.panel')!
const cardIds = (): string[] => [...mounted!.container.querySelectorAll('article')].map((card) => card.dataset.id!)
const indexes = (): number[] => cardIds().map((id) => Number(id.slice(3)))
// The list's children as [gap height] or the card's id, in order.
const layout = (): (string | number)[] =>
  [...mounted!.container.querySelector('.find-list')!.children].map((child) =>
    child.hasAttribute('data-row-gap') ? Number.parseFloat((child as HTMLElement).style.height) : child.querySelector('article')!.dataset.id!,
  )

function scrollTo(top: number): void {
  act(() => {
    panel().scrollTop = top
    panel().dispatchEvent(new Event('scroll'))
  })
}

describe('the find list', () => {
  it(`renders every card of a list of up to ${ALL_ROWS_UP_TO}, in order, with no gaps`, () => {
    show(ALL_ROWS_UP_TO)
    expect(layout()).toEqual(groups(ALL_ROWS_UP_TO).map((group) => group.id))
  })

  it('renders only the cards in and near the view of a long list, and a gap of the others’ height', () => {
    show(1000)
    // The view is 400 px and 480 px more are rendered below it.
    expect(layout()).toEqual([...groups(10).map((group) => group.id), 990 * ROW_PX])
  })

  it('renders the cards of the place scrolled to, with gaps that keep every card at its height', () => {
    show(1000)
    scrollTo(500 * ROW_PX)
    const shown = indexes()
    // From 480 px above the view, the first card reaching below that.
    expect(shown[0]).toBe(494)
    expect(shown).toEqual(Array.from({ length: shown.length }, (_, i) => 494 + i))
    expect(shown).toContain(505)
    const rendered = layout()
    expect(rendered[0]).toBe(494 * ROW_PX)
    expect(rendered[rendered.length - 1]).toBe((1000 - 1 - shown[shown.length - 1]!) * ROW_PX)
  })

  it('keeps the card a notification points at rendered wherever it is', () => {
    show(1000, 'ev-900')
    expect(layout()).toEqual([...groups(10).map((group) => group.id), 890 * ROW_PX, 'ev-900', 99 * ROW_PX])
  })

  it('keeps the card holding the keyboard focus rendered after the view has moved away', () => {
    show(1000)
    act(() => mounted!.container.querySelector<HTMLElement>('[data-id="ev-5"] .f-title')!.focus())
    scrollTo(600 * ROW_PX)
    expect(indexes()[0]).toBe(5)
    expect(indexes()[1]).toBeGreaterThan(590)
    act(() => (document.activeElement as HTMLElement).blur())
    expect(indexes()[0]).toBeGreaterThan(590)
  })

  it('scrolls by the error of the guessed height of cards above the view, so that what was in view stays', () => {
    show(1000)
    // Cards from 400 on are taller than the first ones, which set the guess.
    rowHeight = (id) => (Number(id.slice(3)) >= 400 ? ROW_PX + 30 : ROW_PX)
    scrollTo(500 * ROW_PX)
    // Rendered above the view and found taller: 494 to 499.
    expect(panel().scrollTop).toBe(500 * ROW_PX + 6 * 30)
    expect(indexes()).toContain(500)
  })
})
