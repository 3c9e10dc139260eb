// What a find card lets the user do with its group; the swipe, the menus and
// the inline choices all go through this one set.

import type { PassReason, SnoozeOption } from '../core/choices'

export interface CardActions {
  take: () => void
  pass: (reason: PassReason) => void
  snooze: (option: SnoozeOption) => void
  open: () => void
}
