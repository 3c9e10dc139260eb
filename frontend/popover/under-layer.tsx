// What shows under a find card while it is dragged aside or leaves: the take
// side with a check at the left, the pass side with a cross at the right.
// The icon grows and brightens as the drag nears the threshold.

import type { ReactElement } from 'react'
import { CheckIcon, CrossIcon } from './icons'
import { underIconLook, type SwipeDecision } from './swipe'

export interface UnderLayerProps {
  side: SwipeDecision
  shown: boolean
  offset: number
}

export function UnderLayer({ side, shown, offset }: UnderLayerProps): ReactElement {
  const { opacity, scale } = underIconLook(offset, side)
  const iconStyle = { opacity, transform: `scale(${scale})` }
  return (
    <div className={`under ${side}`} style={{ opacity: shown ? 1 : 0 }} aria-hidden="true">
      {side === 'take' ? (
        <CheckIcon size={18} strokeWidth={2.2} style={iconStyle} />
      ) : (
        <CrossIcon size={18} strokeWidth={2} style={iconStyle} />
      )}
    </div>
  )
}
