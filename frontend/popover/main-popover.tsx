// What a signed-in user sees: the pet's head, the Finds, Reminders and
// Settings tabs, and everything that turns the state into the pet's mood,
// the menu-bar icon, notifications and seen marks.

import { useIsFetching, useIsMutating } from '@tanstack/react-query'
import { useCallback, useEffect, useRef, useState, type ReactElement } from 'react'
import { isApiError } from '../core/api-error'
import { snoozeHours, type PassReason, type SnoozeOption } from '../core/choices'
import { useRegisterDevice } from '../core/device'
import { useAckReminder, useDecide, useMarkSeen } from '../core/mutations'
import { usePrefs } from '../core/prefs'
import { inQuietHours } from '../core/quiet-hours'
import { useRefreshOnFocus } from '../core/refresh-on-focus'
import { useTenderState } from '../core/state-query'
import type { TenderState } from '../core/state-types'
import { clearStoredState } from '../core/stored-state'
import { HOUR_MS } from '../core/time'
import type { FindGroup, ReminderItem } from '../core/view-model'
import {
  addSnooze,
  claimUnownedRecords,
  recordPassReason,
  useSnoozes,
  type AutostartControl,
} from '../notifications'
import { boopLines, faceOf, moodOf, speechOf, trayTitleOf } from '../pet'
import type { AuthSession } from '../session'
import { ErrorBoundary } from './error-boundary'
import { errorLine, isSignedOutError, SIGNED_OUT_LINE } from './error-lines'
import { EscapeToHide } from './escape-to-hide'
import { FindsPanel } from './finds-panel'
import { moodContextOf, rememberNews, type LastNews } from './mood-context-of'
import { PauseTimer } from './pause-timer'
import { PopoverHead } from './popover-head'
import { PopoverTabs, type Tab } from './popover-tabs'
import { RemindersList } from './reminders-list'
import { passReplies, snoozePhrases } from './replies'
import { SettingsPanel } from './settings-panel'
import { useAwardNews } from './use-award-news'
import { useFocusedFind } from './use-focused-find'
import { useLevelUp } from './use-level-up'
import { useMarkFreshSeen } from './use-mark-fresh-seen'
import { useMinuteTick } from './use-minute-tick'
import { useNotifyNew } from './use-notify-new'
import { useReturnedSnoozes } from './use-returned-snoozes'
import { useSearchNow } from './use-search-now'
import { useSpeech } from './use-speech'
import { useTrayMenu } from './use-tray-menu'
import { useTrayMirror } from './use-tray-mirror'
import { useUrgentFirst } from './use-urgent-first'
import { Rethrow, useView } from './use-view'
import { useWelcome } from './use-welcome'

export interface MainPopoverProps {
  session: AuthSession
  onSignOut?: () => void
  autostart: AutostartControl | null
  version: string | null
}

const TAKE_FLASH_MS = 1_400
const BOOP_MS = 3_000

export function MainPopover({ session, onSignOut, autostart, version }: MainPopoverProps): ReactElement {
  const [paused, setPaused] = useState(false)
  const [tab, setTab] = useState<Tab>('finds')
  const [focused, setFocused] = useState<string | null>(null)
  const [boops, setBoops] = useState(0)
  const lastNews = useRef<LastNews>({})
  const { transient, say, flash, speak } = useSpeech()
  const [prefs, setPrefs] = usePrefs()
  // The state the content below could not be drawn with, while its error
  // panel shows. Everything that serves the tray (its items, the pet's face
  // and title) and the notifications goes on meanwhile, and that state is not
  // kept for the next start. The next state tries the content again (its
  // boundary starts afresh), and a state that draws is kept again.
  const [brokenBy, setBrokenBy] = useState<{ state: TenderState | undefined } | null>(null)
  const [attempt, setAttempt] = useState(0)
  const onContentRetry = useCallback(() => {
    setBrokenBy(null)
    setAttempt((n) => n + 1)
  }, [])

  // Whose snoozes, pass reasons, stored state and requests these are.
  const account = session.user.id
  const query = useTenderState(true, paused, account, brokenBy === null)
  useRefreshOnFocus(true)
  useRegisterDevice(true, account)
  const decide = useDecide(account)
  const seen = useMarkSeen(account)
  const ack = useAckReminder(account)
  const { searchNow, searching } = useSearchNow(flash, speak, account)

  const minutes = useMinuteTick()
  const state = query.data
  // A new state: the content is drawn again, and its state kept if it draws.
  if (brokenBy !== null && brokenBy.state !== state) setBrokenBy(null)
  const onContentError = useCallback(() => {
    setBrokenBy({ state })
    clearStoredState()
  }, [state])
  const made = useView(state, minutes, attempt)
  const { view } = made
  const profile = state?.profile ?? null
  const snoozes = useSnoozes(account)
  const busy = useIsFetching() + useIsMutating() > 0
  const night = prefs.quietEnabled && inQuietHours(profile?.settings.quiet_hours ?? null, new Date())
  const urgentCount = view?.reminders.filter((item) => item.urgent).length ?? 0
  const signedOutError = isSignedOutError(query.error)

  rememberNews(view, lastNews.current)
  const context = moodContextOf({ transient, paused, night, view, profile, last: lastNews.current })
  const mood = moodOf(context)
  const face = faceOf(mood)
  const trayTitle = trayTitleOf(mood, context)

  const markSeen = useCallback((ids: string[]) => seen.mutate(ids), [seen.mutate])
  const openFinds = useCallback(() => setTab('finds'), [])
  const openReminders = useCallback(() => setTab('rem'), [])
  const clearFocus = useCallback(() => setFocused(null), [])

  useEffect(() => claimUnownedRecords(account), [account])
  const snoozeLeaves = useReturnedSnoozes(account, view)
  useNotifyNew(account, state, paused, setFocused)
  useFocusedFind(focused, clearFocus, openFinds)
  useMarkFreshSeen(view, tab === 'finds', markSeen)
  useAwardNews(view, flash, markSeen)
  useTrayMirror(face, trayTitle, busy)
  useWelcome(state, view, flash, speak)
  useUrgentFirst(view, openReminders)
  useLevelUp(profile, flash, speak)

  const togglePause = useCallback(() => setPaused((on) => !on), [])
  useTrayMenu(paused, { togglePause, searchNow, onSignOut })

  // A decision the server refused is rolled back by its mutation, and its
  // reply, already spoken, would still claim it was made: once the refusal is
  // known the head says what went wrong instead. A 409 is a decision already
  // made, which stands.
  const decideEach = (group: FindGroup, body: Parameters<typeof decide.mutate>[0]['body']): void => {
    for (const id of group.ids) {
      decide.mutateAsync({ id, body }).catch((error: unknown) => {
        if (isApiError(error) && error.status === 409) return
        speak(errorLine(error))
      })
    }
  }
  const onTake = (group: FindGroup): void => {
    decideEach(group, { decision: 'take' })
    flash('wink', TAKE_FLASH_MS)
    speak("In your pipeline. I'll remind you.")
  }
  const onPass = (group: FindGroup, reason: PassReason): void => {
    recordPassReason(account, group.id, reason)
    decideEach(group, { decision: 'pass' })
    speak(passReplies[reason])
  }
  // False when refused: the group stays, and so does its card.
  const onSnooze = (group: FindGroup, option: SnoozeOption): boolean => {
    const hours = snoozeHours(option, group.deadline)
    if (hours === null) {
      speak('That deadline is too close for a 3-day reminder.')
      return false
    }
    snoozeLeaves(group.id)
    decideEach(group, { decision: 'snooze', snooze_hours: hours })
    addSnooze(account, {
      id: group.id,
      title: group.title,
      url: group.url,
      country: group.country,
      until: new Date(Date.now() + hours * HOUR_MS).toISOString(),
    })
    speak(`Back ${snoozePhrases[option]}. It waits in Reminders.`)
    return true
  }
  // As with decisions; a reminder gone from the server (404) needs no
  // acknowledgement, so its reply stands.
  const onAck = (item: ReminderItem): void => {
    ack.mutateAsync(item.id).catch((error: unknown) => {
      if (isApiError(error) && error.status === 404) return
      speak(errorLine(error))
    })
    speak("Got it. I'll check 3 hours before.")
  }
  const onBoop = (): void => {
    speak(boopLines[boops % boopLines.length] ?? '', BOOP_MS)
    setBoops((n) => n + 1)
  }

  // A session the API no longer recognises, even with a renewed token, is
  // said over the state it still shows: that state is not current.
  let line = ''
  if (say !== null) line = say
  else if (signedOutError) line = SIGNED_OUT_LINE
  else if (state) line = speechOf(mood, context)
  else if (query.isLoading) line = 'Fetching your tenders…'
  else if (query.error) line = errorLine(query.error)

  const content = (
    <section className="popover" role="dialog" aria-label="Zolva Fenik">
      <PopoverHead mood={mood} busy={busy} profile={profile} line={line} onBoop={onBoop} />
      <PopoverTabs tab={tab} onTab={setTab} finds={view?.finds.length ?? 0} urgent={urgentCount} snoozed={snoozes.length} />
      {tab === 'finds' && (
        <FindsPanel
          loading={query.isLoading}
          hasState={state !== undefined}
          error={query.error}
          signedOutError={signedOutError}
          profile={profile}
          view={view}
          snoozed={snoozes.length}
          focused={focused}
          searching={searching}
          searchNow={searchNow}
          onTake={onTake}
          onPass={onPass}
          onSnooze={onSnooze}
        />
      )}
      {tab === 'rem' && (
        <div className="panel">
          <RemindersList items={view?.reminders ?? []} snoozed={snoozes} onAck={onAck} />
        </div>
      )}
      {tab === 'me' && (
        <div className="panel me">
          {state ? (
            <SettingsPanel
              state={state}
              prefs={prefs}
              setPrefs={setPrefs}
              speak={speak}
              autostart={autostart}
              version={version}
              email={session.user.email}
            />
          ) : (
            <div className="empty">Loading…</div>
          )}
        </div>
      )}
    </section>
  )

  return (
    <>
      <ErrorBoundary onError={onContentError} onRetry={onContentRetry} resetKey={state}>
        {made.failed ? <Rethrow error={made.error} /> : content}
      </ErrorBoundary>
      <PauseTimer paused={paused} onDone={() => setPaused(false)} />
      <EscapeToHide />
    </>
  )
}
