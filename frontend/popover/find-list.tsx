// The Finds tab's cards, one per find group in the view's order, in the panel
// that scrolls them (the list's parent). A long list renders only the cards
// in or near the view (see use-row-window.ts), and always the card a
// notification points at and the card holding the keyboard focus, so that
// each can be scrolled to and keeps its state.

import { memo, useState, type FocusEvent, type ReactElement } from 'react'
import type { PassReason, SnoozeOption } from '../core/choices'
import type { FindGroup } from '../core/view-model'
import { FindCard, type Decided } from './find-card'
import { useRowWindow } from './use-row-window'
import { windowedRows } from './windowed-rows'

export interface FindListProps {
  finds: readonly FindGroup[]
  focused: string | null
  onTake: (group: FindGroup) => Decided
  onPass: (group: FindGroup, reason: PassReason) => Decided
  onSnooze: (group: FindGroup, option: SnoozeOption) => Decided
}

// Cards in view re-render only when their own properties change, not at
// every scroll.
const Card = memo(FindCard)

function cardIdOf(target: EventTarget | null): string | null {
  return target instanceof Element ? (target.closest('article[data-id]')?.getAttribute('data-id') ?? null) : null
}

export function FindList({ finds, focused, onTake, onPass, onSnooze }: FindListProps): ReactElement {
  const [keyboard, setKeyboard] = useState<string | null>(null)
  const ids = finds.map((group) => group.id)
  const kept = [focused, keyboard].filter((id): id is string => id !== null)
  const rowWindow = useRowWindow(ids, kept)
  const { listRef } = rowWindow

  const onFocus = (event: FocusEvent): void => setKeyboard(cardIdOf(event.target))
  const onBlur = (event: FocusEvent): void => {
    if (!listRef.current?.contains(event.relatedTarget as Node | null)) setKeyboard(null)
  }

  // Group ids never begin with a NUL.
  const rows = windowedRows(rowWindow, finds.length, (i) => {
    const group = finds[i] as FindGroup
    return <Card key={group.id} find={group} focused={group.id === focused} onTake={onTake} onPass={onPass} onSnooze={onSnooze} />
  })

  return (
    <div ref={listRef} className="find-list" onFocus={onFocus} onBlur={onBlur}>
      {rows}
    </div>
  )
}
