// The card's choices as chips, for a page without native menus: every snooze
// the group offers, then a pass with each reason.

import type { PointerEvent, ReactElement } from 'react'
import { passReasons } from '../core/choices'
import type { FindGroup } from '../core/view-model'
import type { CardActions } from './card-actions'
import { snoozeChoices } from './card-menus'

export interface InlineStripProps {
  group: Pick<FindGroup, 'deadline'>
  actions: CardActions
  id?: string
}

// A press among the chips or the card's buttons is never the start of a swipe.
export function keepFromSwipe(event: PointerEvent): void {
  event.stopPropagation()
}

export function InlineStrip({ group, actions, id }: InlineStripProps): ReactElement {
  return (
    <div className="sub" id={id} onPointerDown={keepFromSwipe}>
      {snoozeChoices(group).map((option) => (
        <button key={`snooze:${option}`} type="button" className="chip" onClick={() => actions.snooze(option)}>
          {option}
        </button>
      ))}
      {passReasons.map((reason) => (
        <button key={`pass:${reason}`} type="button" className="chip" onClick={() => actions.pass(reason)}>
          Pass: {reason}
        </button>
      ))}
    </div>
  )
}
