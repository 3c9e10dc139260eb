// What the main popover knows that decides the pet's mood, title and speech.

import type { CompetitorItem, UrgentSummary } from '../core/view-model'
import type { Mood } from './mood'

export interface MoodContext {
  transient: Mood | null
  paused: boolean
  night: boolean
  urgent: UrgentSummary | null
  unseen: number
  markets: readonly string[]
  quietEnd?: string
  wonRef?: string
  // `times` is carried but never spoken.
  competitor?: Pick<CompetitorItem, 'name' | 'where' | 'times'>
}
