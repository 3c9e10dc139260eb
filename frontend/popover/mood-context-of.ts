// What the popover knows that decides the pet's mood, words and tray title.

import type { CompetitorItem, TenderView } from '../core/view-model'
import type { Profile } from '../core/state-types'
import type { Mood, MoodContext } from '../pet'

export type CompetitorRef = Pick<CompetitorItem, 'name' | 'where' | 'times'>

// The last won award and competitor seen at the head of the view. They keep
// the pet's words right while the item that was just marked seen has already
// left the view.
export interface LastNews {
  wonRef?: string
  competitor?: CompetitorRef
}

export function rememberNews(view: TenderView | null, last: LastNews): void {
  const award = view?.awards[0]
  if (award?.won) last.wonRef = award.title
  const competitor = view?.competitors[0]
  if (competitor) last.competitor = { name: competitor.name, where: competitor.where, times: competitor.times }
}

export interface MoodInputs {
  transient: Mood | null
  paused: boolean
  night: boolean
  view: TenderView | null
  profile: Profile | null
  last: LastNews
}

export function moodContextOf({ transient, paused, night, view, profile, last }: MoodInputs): MoodContext {
  const won = view?.awards.find((award) => award.won)
  const competitor = view?.competitors[0]
  return {
    transient,
    paused,
    night,
    urgent: view?.urgent ?? null,
    unseen: view?.finds.length ?? 0,
    markets: view?.marketNames ?? [],
    quietEnd: profile?.settings.quiet_hours?.end,
    wonRef: won?.title ?? last.wonRef,
    competitor: competitor ? { name: competitor.name, where: competitor.where, times: competitor.times } : last.competitor,
  }
}
