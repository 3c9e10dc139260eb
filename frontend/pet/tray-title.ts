// The text beside the menu-bar icon for a mood; empty for none.

import type { Mood } from './mood'
import type { MoodContext } from './mood-context'

export function trayTitleOf(mood: Mood, context: MoodContext): string {
  switch (mood) {
    case 'alert':
      return String(context.unseen)
    case 'worried':
      return context.urgent?.big ?? ''
    case 'happy':
      return '\u2605'
    case 'fetch':
      return '!'
    case 'sleep':
      return 'z'
    default:
      return ''
  }
}
