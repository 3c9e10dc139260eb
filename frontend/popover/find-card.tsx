// One find group on the Finds tab, and how the user decides on it: swipe right
// to take, left to pass, or pick from the card's menus. The card plays its
// leave animation first and then hands the decision to its owner.

import { useId, useState, type MouseEvent, type ReactElement } from 'react'
import type { PassReason, SnoozeOption } from '../core/choices'
import type { FindGroup } from '../core/view-model'
import type { CardActions } from './card-actions'
import { cardContextMenu, moreMenu } from './card-menus'
import { CardFoot, CardTitle, CardTop } from './find-card-content'
import { MoreIcon } from './icons'
import { InlineStrip, keepFromSwipe } from './inline-strip'
import { hasNativeMenus } from './native-menus'
import { openExternal } from './open-external'
import { UnderLayer } from './under-layer'
import { useLeave, type LeaveDirection } from './use-leave'
import { useSwipe } from './use-swipe'
import { useUnmountSignal } from './use-unmount-signal'
import './find-card.css'
import './round-button.css'

// A decision handler answers false when it refused the decision and the group
// stays in the list; the card then comes back instead of staying collapsed.
export type Decided = boolean | void

export interface FindCardProps {
  find: FindGroup
  focused?: boolean
  onTake: (group: FindGroup) => Decided
  onPass: (group: FindGroup, reason: PassReason) => Decided
  onSnooze: (group: FindGroup, option: SnoozeOption) => Decided
  onOpen?: (group: FindGroup) => void
}

const SWIPE_PASS_REASON: PassReason = 'Other'

function cardClassName(focused: boolean, held: boolean, leaving: LeaveDirection | null): string {
  return ['find', focused ? 'new' : '', held ? 'held' : '', leaving ? `out out-${leaving}` : '']
    .filter((name) => name !== '')
    .join(' ')
}

// A press in the hover strip is never the start of a swipe.
export function FindCard({ find, focused = false, onTake, onPass, onSnooze, onOpen }: FindCardProps): ReactElement {
  const [strip, setStrip] = useState(false)
  const titleId = useId()
  const stripId = useId()

  // The card's menus close when it goes: signed out, another account, or its
  // group gone from the list.
  const unmounted = useUnmountSignal()
  const swipe = useSwipe((decision) => (decision === 'take' ? actions.take() : actions.pass(SWIPE_PASS_REASON)))
  const { leaving, leave } = useLeave(swipe.springBack)

  const leaveThen = (direction: LeaveDirection, handOver: () => Decided): void => {
    if (leave(direction, handOver)) swipe.letGo()
  }

  const actions: CardActions = {
    take: () => leaveThen('right', () => onTake(find)),
    pass: (reason) => leaveThen('left', () => onPass(find, reason)),
    snooze: (option) => leaveThen('down', () => onSnooze(find, option)),
    open: () => {
      onOpen?.(find)
      void openExternal(find.url)
    },
  }

  const openFromTitle = (): void => {
    if (!swipe.dragged()) actions.open()
  }

  const onContextMenu = (event: MouseEvent): void => {
    if (!hasNativeMenus()) return
    event.preventDefault()
    void cardContextMenu(find, actions, { x: event.clientX, y: event.clientY }, unmounted())
  }

  const onMore = (event: MouseEvent<HTMLButtonElement>): void => {
    if (hasNativeMenus()) void moreMenu(find, actions, event.currentTarget.getBoundingClientRect(), unmounted())
    else setStrip((open) => !open)
  }

  const { offset, held } = swipe
  const stripShown = strip && !hasNativeMenus()
  return (
    <div className={leaving ? 'row-wrap gone' : 'row-wrap'}>
      <UnderLayer side="take" shown={leaving === 'right' || (held && offset > 0)} offset={offset} />
      <UnderLayer side="pass" shown={leaving === 'left' || (held && offset < 0)} offset={offset} />
      <article
        className={cardClassName(focused, held, leaving)}
        data-id={find.id}
        aria-labelledby={titleId}
        style={held ? { transform: `translateX(${offset}px)` } : undefined}
        onContextMenu={onContextMenu}
        {...(leaving ? {} : swipe.handlers)}
      >
        <CardTop find={find} />
        <CardTitle title={find.title} id={titleId} onOpen={openFromTitle} />
        <CardFoot find={find} />
        <div className="f-hover" onPointerDown={keepFromSwipe}>
          <button
            type="button"
            className="rb"
            title="More"
            aria-label="More"
            aria-haspopup="menu"
            aria-expanded={stripShown}
            aria-controls={stripShown ? stripId : undefined}
            onClick={onMore}
          >
            <MoreIcon size={16} />
          </button>
        </div>
        {stripShown && <InlineStrip group={find} actions={actions} id={stripId} />}
      </article>
    </div>
  )
}
