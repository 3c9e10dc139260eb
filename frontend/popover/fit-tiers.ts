// How well a find fits the profile, in four tiers: the dots lit, the tone and
// the words of the fit marks.

export type FitTone = 'good' | 'fair' | 'weak'

export interface FitTier {
  from: number
  lit: number
  tone: FitTone
  label: string
}

// From the top: the first tier whose threshold the fit reaches is its tier.
export const fitTiers: readonly FitTier[] = [
  { from: 75, lit: 4, tone: 'good', label: 'Excellent fit' },
  { from: 60, lit: 3, tone: 'good', label: 'Good fit' },
  { from: 25, lit: 2, tone: 'fair', label: 'Fair fit' },
  { from: 0, lit: 1, tone: 'weak', label: 'Weak fit' },
]

const lowestTier = fitTiers[fitTiers.length - 1] as FitTier

export function fitTierOf(fit: number): FitTier {
  const clamped = Math.min(100, Math.max(0, fit))
  return fitTiers.find((tier) => tier.from <= clamped) ?? lowestTier
}

// The fit as given, not clamped: a server that sends 130 is shown saying 130.
export function fitLabel(fit: number, why: readonly string[]): string {
  const label = `${fitTierOf(fit).label}, ${fit}`
  return why.length > 0 ? `${label} · ${why.join(' · ')}` : label
}
