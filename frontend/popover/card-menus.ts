// The find card's native menus: the context menu at the pointer and the menu
// under the card's "More" button.

import { passReasons, snoozeOptions, type SnoozeOption } from '../core/choices'
import type { FindGroup } from '../core/view-model'
import type { CardActions } from './card-actions'
import { popupMenu, separator, type MenuAnchor, type MenuItem } from './native-menus'
import type { LogicalPosition } from '@platform/menu'

const BEFORE_DEADLINE: SnoozeOption = '3 days before deadline'

// The snooze choices a group offers: counting back from a deadline needs one.
export function snoozeChoices(group: Pick<FindGroup, 'deadline'>): SnoozeOption[] {
  return snoozeOptions.filter((option) => option !== BEFORE_DEADLINE || Boolean(group.deadline))
}

export function snoozeMenuItems(group: Pick<FindGroup, 'deadline'>, actions: CardActions): MenuItem[] {
  return snoozeChoices(group).map((option) => ({
    id: `snooze:${option}`,
    text: option,
    action: () => actions.snooze(option),
  }))
}

export function passMenuItems(actions: CardActions): MenuItem[] {
  return passReasons.map((reason) => ({ id: `pass:${reason}`, text: reason, action: () => actions.pass(reason) }))
}

function openItem(actions: CardActions): MenuItem {
  return { id: 'open', text: 'Open in Zolva', action: () => actions.open() }
}

export function cardContextMenuItems(group: Pick<FindGroup, 'deadline'>, actions: CardActions): MenuItem[] {
  return [
    { id: 'take', text: 'Take', action: () => actions.take() },
    { text: 'Pass because', items: passMenuItems(actions) },
    { text: 'Remind me', items: snoozeMenuItems(group, actions) },
    separator,
    openItem(actions),
  ]
}

export function moreMenuItems(group: Pick<FindGroup, 'deadline'>, actions: CardActions): MenuItem[] {
  return [
    { text: 'Remind me', items: snoozeMenuItems(group, actions) },
    { text: 'Pass because', items: passMenuItems(actions) },
    separator,
    openItem(actions),
  ]
}

// `until` aborts when the card is gone: its menu closes with it.
export function cardContextMenu(
  group: Pick<FindGroup, 'deadline'>,
  actions: CardActions,
  point: LogicalPosition,
  until?: AbortSignal,
): Promise<void> {
  return popupMenu(cardContextMenuItems(group, actions), point, until)
}

export function moreMenu(group: Pick<FindGroup, 'deadline'>, actions: CardActions, anchor: MenuAnchor, until?: AbortSignal): Promise<void> {
  return popupMenu(moreMenuItems(group, actions), anchor, until)
}
