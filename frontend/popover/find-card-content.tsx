// What a find card shows: value and age with the fit marks, the title that
// opens the tender, and the buyer with the country's flag.

import type { KeyboardEvent, ReactElement } from 'react'
import type { FindGroup } from '../core/view-model'
import { FitDots } from './fit-dots'
import { FlagImage } from './flag-image'

export function cardSubline(find: Pick<FindGroup, 'value' | 'ago'>): string {
  return [find.value, find.ago].filter((part) => part !== '').join(' · ')
}

export function cardBuyer(find: Pick<FindGroup, 'meta' | 'countryName'>): string {
  return find.meta || find.countryName || 'Tender'
}

export function CardTop({ find }: { find: FindGroup }): ReactElement {
  return (
    <div className="f-top">
      <span className="f-sub">{cardSubline(find)}</span>
      <FitDots fit={find.fit} why={find.why} />
    </div>
  )
}

export interface CardTitleProps {
  title: string
  id: string
  onOpen: () => void
}

// A link by role rather than an anchor or a button: a press on it may still
// become a swipe of the card, and a real link would navigate the popover.
export function CardTitle({ title, id, onOpen }: CardTitleProps): ReactElement {
  const onKeyDown = (event: KeyboardEvent): void => {
    if (event.key !== 'Enter') return
    event.preventDefault()
    onOpen()
  }
  return (
    <div className="f-title link" id={id} role="link" tabIndex={0} title="Open in Zolva" onClick={onOpen} onKeyDown={onKeyDown}>
      {title}
    </div>
  )
}

export function CardFoot({ find }: { find: FindGroup }): ReactElement {
  return (
    <div className="f-foot">
      <span className="f-buyer">
        <FlagImage cc={find.country} />
        <span>{cardBuyer(find)}</span>
      </span>
    </div>
  )
}
