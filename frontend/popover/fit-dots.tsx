// Four dots for a find's fit, lit from the left by its tier; the tier's words
// with the reasons are its tooltip and its accessible name.

import type { ReactElement } from 'react'
import { fitLabel, fitTierOf } from './fit-tiers'

export interface FitDotsProps {
  fit: number
  why: readonly string[]
}

const DOTS = 4

export function FitDots({ fit, why }: FitDotsProps): ReactElement {
  const tier = fitTierOf(fit)
  const label = fitLabel(fit, why)
  return (
    <span className={`f-dots ${tier.tone}`} title={label} aria-label={label} role="img">
      {Array.from({ length: DOTS }, (_, i) => (
        <i key={i} className={i < tier.lit ? 'on' : undefined} />
      ))}
    </span>
  )
}
