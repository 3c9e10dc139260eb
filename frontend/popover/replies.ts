// What the pet answers to a pass with a reason, and how it names the time a
// snoozed find comes back.

import type { PassReason, SnoozeOption } from '../core/choices'

export const passReplies: Readonly<Record<PassReason, string>> = Object.freeze({
  'Wrong category': 'Noted. Stricter on this category.',
  'Too big': 'Noted. This size ranks lower now.',
  'Wrong region': 'Noted. Fewer from that area.',
  'Bad buyer': 'Noted. This buyer gets flagged.',
  Other: 'Noted. Sharper next time.',
})

export const snoozePhrases: Readonly<Record<SnoozeOption, string>> = Object.freeze({
  'In 1 hour': 'in an hour',
  'Tomorrow 9:00': 'tomorrow at 9:00',
  '3 days before deadline': '3 days before the deadline',
})
