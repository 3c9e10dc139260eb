// The segmented choice of the notification mode: a radio group whose arrow
// keys move the choice, as a row of radio buttons does.

import { useRef, type KeyboardEvent, type ReactElement } from 'react'
import type { NotifyMode } from '../core/prefs'
import { modeLabels, notifyModes } from './mode-confirmations'

export interface ModeChoiceProps {
  mode: NotifyMode
  onChoose: (mode: NotifyMode) => void
}

const STEP: Readonly<Record<string, number>> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }

export function ModeChoice({ mode, onChoose }: ModeChoiceProps): ReactElement {
  const buttons = useRef<(HTMLButtonElement | null)[]>([])

  const onKeyDown = (event: KeyboardEvent, index: number): void => {
    const step = STEP[event.key]
    if (step === undefined) return
    event.preventDefault()
    const next = (index + step + notifyModes.length) % notifyModes.length
    buttons.current[next]?.focus()
    onChoose(notifyModes[next] as NotifyMode)
  }

  // Only the checked mode is in the tab order; with a stored mode the page
  // does not know, the first one is.
  const focusable = notifyModes.includes(mode) ? mode : notifyModes[0]
  return (
    <div className="seg" role="radiogroup" aria-label="Nudge me about">
      {notifyModes.map((choice, index) => (
        <button
          key={choice}
          ref={(button) => {
            buttons.current[index] = button
          }}
          type="button"
          role="radio"
          aria-checked={choice === mode}
          className={choice === mode ? 'on' : undefined}
          tabIndex={choice === focusable ? 0 : -1}
          onClick={() => onChoose(choice)}
          onKeyDown={(event) => onKeyDown(event, index)}
        >
          {modeLabels[choice]}
        </button>
      ))}
    </div>
  )
}
