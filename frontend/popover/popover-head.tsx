// The popover's head: the pet, its name and level, what it says, and how far
// the profile is through its level.

import type { ReactElement } from 'react'
import type { Profile } from '../core/state-types'
import { Pet, type Mood } from '../pet'
import { xpBar } from './xp-bar'

export interface PopoverHeadProps {
  mood: Mood
  busy: boolean
  profile: Profile | null
  line: string
  onBoop: () => void
}

export function PopoverHead({ mood, busy, profile, line, onBoop }: PopoverHeadProps): ReactElement {
  const level = profile?.level ?? 1
  const { fill, remaining } = xpBar(profile)
  return (
    <div className="pop-head">
      <div className="pet-big">
        <Pet mood={mood} busy={busy} size={84} onBoop={onBoop} />
      </div>
      <div className="ph-text">
        <div className="ph-name">
          Fenik <span className="lvl">Level {level}</span>
        </div>
        <p className="say" aria-live="polite">
          {line}
        </p>
        <div className="xp-bar">
          <i style={{ width: `${fill}%` }} />
        </div>
        <div className="xp-txt">{profile ? `${remaining} xp to level ${level + 1}. Take earns 10, Pass 3.` : ''}</div>
      </div>
    </div>
  )
}
