// An on/off switch, announced as one, with its name given by the caller.

import type { ReactElement } from 'react'

export interface SwitchProps {
  label: string
  on: boolean
  onToggle: (next: boolean) => void
}

export function Switch({ label, on, onToggle }: SwitchProps): ReactElement {
  return (
    <button
      type="button"
      role="switch"
      className={on ? 'switch on' : 'switch'}
      aria-checked={on}
      aria-label={label}
      onClick={() => onToggle(!on)}
    />
  )
}
