// What the pet says in the popover's head.

import type { Mood } from './mood'
import type { MoodContext } from './mood-context'

// Said in turn, one per click on the pet.
export const boopLines: readonly string[] = [
  'Back to work.',
  'Still watching.',
  'Nothing gets past me.',
  'Boop noted.',
  "Deadlines don't blink.",
]

// "Germany and Austria"; "Spain, Italy and France".
export function joinList(texts: readonly string[]): string {
  if (texts.length <= 1) return texts[0] ?? ''
  return `${texts.slice(0, -1).join(', ')} and ${texts[texts.length - 1]}`
}

function marketsLine(markets: readonly string[]): string {
  if (markets.length === 0) return 'Watching your Zolva profile, once it has markets.'
  if (markets.length > 2) return `Watching tenders in ${markets.length} markets.`
  return `Watching tenders in ${joinList(markets)}.`
}

// May be empty: a worried pet without an urgent reminder says nothing.
export function speechOf(mood: Mood, context: MoodContext): string {
  switch (mood) {
    // An empty end or award title counts as none given, hence `||`.
    case 'sleep':
      return context.paused ? 'Paused for an hour. Still collecting.' : `Quiet hours until ${context.quietEnd || '08:00'}.`
    case 'alert':
      return `${context.unseen} ${context.unseen === 1 ? 'tender waits' : 'tenders wait'} for your call.`
    case 'worried': {
      const urgent = context.urgent
      return urgent ? `${urgent.title} in ${urgent.big}: ${urgent.ref}.` : ''
    }
    case 'happy':
      return `You won ${context.wonRef || 'that one'}. I'll look for more like it.`
    case 'fetch': {
      const competitor = context.competitor
      return competitor ? `${competitor.name} won in ${competitor.where} again.` : 'A competitor is active in your niche.'
    }
    default:
      return marketsLine(context.markets)
  }
}
