// The notification modes as the Settings tab offers them, and what the pet
// says when one is chosen.

import type { NotifyMode } from '../core/prefs'

export const notifyModes: readonly NotifyMode[] = ['all', 'fit', 'deadlines']

export const modeLabels: Readonly<Record<NotifyMode, string>> = {
  all: 'Every find',
  fit: 'Fit 70+',
  deadlines: 'Deadlines',
}

export const modeConfirmations: Readonly<Record<NotifyMode, string>> = {
  all: 'Every match, no filter.',
  fit: 'Only fit 70 and up, plus deadlines.',
  deadlines: 'Only deadlines, nothing else.',
}
