// The Finds tab: what is loading or wrong, the empty states, and the list of
// find cards.

import type { ReactElement } from 'react'
import { siteOrigin } from '../core/settings'
import type { PassReason, SnoozeOption } from '../core/choices'
import type { Profile } from '../core/state-types'
import type { FindGroup, TenderView } from '../core/view-model'
import { Pet } from '../pet'
import type { Decided } from './find-card'
import { FindList } from './find-list'
import { lastSearchLabel } from './last-search-label'
import { openExternal } from './open-external'

export interface FindsPanelProps {
  loading: boolean
  hasState: boolean
  error: unknown
  signedOutError: boolean
  profile: Profile | null
  view: TenderView | null
  snoozed: number
  focused: string | null
  searching: boolean
  searchNow: () => void
  onTake: (group: FindGroup) => Decided
  onPass: (group: FindGroup, reason: PassReason) => Decided
  onSnooze: (group: FindGroup, option: SnoozeOption) => Decided
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

function snoozedLine(n: number): string {
  if (n < 1) return ''
  return n === 1 ? ` ${n} snoozed find waits in Reminders.` : ` ${n} snoozed finds wait in Reminders.`
}

export function FindsPanel(props: FindsPanelProps): ReactElement {
  const { loading, hasState, error, signedOutError, profile, view, snoozed, focused, searching, searchNow } = props
  const noMarkets = profile !== null && profile.markets.length === 0
  return (
    <div className="panel">
      {loading && !hasState && <div className="empty">Fetching your tenders…</div>}
      {error != null && !hasState && (
        <div className="empty">
          <b>{signedOutError ? 'Signed out.' : "Can't reach Zolva."}</b>
          <br />
          {errorText(error)}
        </div>
      )}
      {noMarkets && (
        <div className="empty vcenter">
          <p>
            <b>No markets on your Zolva profile yet.</b>
            <br />
            Finish onboarding in Zolva and I'll start watching.
          </p>
          <button
            type="button"
            className="btn"
            style={{ marginTop: 10 }}
            onClick={() => void openExternal(`${siteOrigin}/${profile.locale || 'en'}/onboarding`)}
          >
            Open Zolva onboarding
          </button>
        </div>
      )}
      {view && view.finds.length === 0 && profile && !noMarkets && (
        <div className="empty vcenter">
          <Pet mood="sleep" size={64} />
          <p>
            <b>Nothing new right now.</b>
            <br />
            {profile.last_run_at ? `Last search ${lastSearchLabel(profile.last_run_at)}. ` : ''}
            {'I look every 15 minutes across your markets and codes.'}
            {snoozedLine(snoozed)}
          </p>
          <button type="button" className="btn" style={{ marginTop: 10 }} disabled={searching} onClick={searchNow}>
            {searching ? 'Looking…' : 'Search again'}
          </button>
        </div>
      )}
      {view && view.finds.length > 0 && (
        <FindList
          finds={view.finds}
          focused={focused}
          onTake={props.onTake}
          onPass={props.onPass}
          onSnooze={props.onSnooze}
        />
      )}
    </div>
  )
}
