// The Settings tab's texts that depend on the state: quiet hours, what the
// profile watches, the decisions so far, and where the profile is changed.

import { countryName } from '../core/countries'
import { siteOrigin } from '../core/settings'
import type { Profile, QuietHours, Stats } from '../core/state-types'

// More markets than this are summed up in one tag.
const MAX_MARKET_TAGS = 6
const DEFAULT_LOCALE = 'en'

export function quietHoursLine({ start, end }: QuietHours): string {
  return `${start} to ${end}, deadlines still come through`
}

export function quietHoursSpoken(on: boolean, { start, end }: QuietHours): string {
  return on ? `Quiet ${start} to ${end}, deadlines excepted.` : 'Any time of day, then.'
}

export function watchingTags(profile: Pick<Profile, 'markets' | 'codes'>): string[] {
  const { markets, codes } = profile
  const marketTags =
    markets.length > MAX_MARKET_TAGS ? [`${markets.length} markets`] : markets.map((code) => countryName(code) || code)
  const tags = [...marketTags, ...codes]
  return tags.length > 0 ? tags : ['nothing yet']
}

export function decisionsLine({ taken, passed }: Pick<Stats, 'taken' | 'passed'>): string {
  return `${taken + passed} so far: ${taken} taken, ${passed} passed`
}

// Where the profile's markets, categories and company are changed.
export function onboardingUrl(locale: string | null | undefined): string {
  return `${siteOrigin}/${locale || DEFAULT_LOCALE}/onboarding`
}
