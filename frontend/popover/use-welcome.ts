// The one welcome of this installation: the first state ever shown makes the
// pet greet the user and, in the shell, raises a notification.

import { useEffect, useRef } from 'react'
import { isShell } from '../core/bridge'
import { firstRun } from '../core/prefs'
import type { TenderState } from '../core/state-types'
import type { TenderView } from '../core/view-model'
import { ensurePermission, showNotification } from '../notifications'
import type { Mood } from '../pet'

export const WELCOME_FLASH_MS = 2_600
export const WELCOME_SPEECH_MS = 6_000

export function welcomeLine(fresh: number): string {
  if (fresh < 1) return "I'll nudge you when something fits."
  return fresh === 1 ? `${fresh} tender fits you already.` : `${fresh} tenders fit you already.`
}

export function welcomeBody(fresh: number): string {
  if (fresh < 1) return "I'll nudge you when a tender fits."
  return fresh === 1 ? `Found ${fresh} tender that fit you.` : `Found ${fresh} tenders that fit you.`
}

export function useWelcome(
  state: TenderState | undefined,
  view: TenderView | null,
  flash: (mood: Mood, ms?: number) => void,
  speak: (text: string, ms?: number) => void,
): void {
  const latest = useRef({ view, flash, speak })
  useEffect(() => {
    latest.current = { view, flash, speak }
  })
  useEffect(() => {
    if (!state || !firstRun()) return
    const { view: current, flash: show, speak: say } = latest.current
    const fresh = current?.finds.filter((group) => group.fresh).length ?? 0
    show('happy', WELCOME_FLASH_MS)
    say(welcomeLine(fresh), WELCOME_SPEECH_MS)
    void ensurePermission().then((allowed) => {
      // A welcome the desktop did not show is already in the log.
      if (allowed && isShell()) showNotification({ title: 'Fenik is set up', body: welcomeBody(fresh) }).catch(() => undefined)
    })
  }, [state])
}
