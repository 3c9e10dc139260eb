// The pet's mood, and the face each mood shows.

import type { Face } from './face'
import type { MoodContext } from './mood-context'

// "happy", "wink" and "fetch" are short-lived: the main popover sets them for
// a few seconds after an event.
export type Mood = 'idle' | 'alert' | 'worried' | 'sleep' | 'happy' | 'wink' | 'fetch'

// A short-lived mood beats everything; a pause or quiet hours beat an urgent
// reminder, which beats waiting finds.
export function moodOf(context: MoodContext): Mood {
  if (context.transient) return context.transient
  if (context.paused || context.night) return 'sleep'
  if (context.urgent) return 'worried'
  if (context.unseen > 0) return 'alert'
  return 'idle'
}

export function faceOf(mood: Mood): Face {
  switch (mood) {
    case 'happy':
    case 'wink':
      return 'happy'
    case 'worried':
      return 'worried'
    case 'sleep':
      return 'sleep'
    default:
      return 'idle'
  }
}
