// Country names and flags for two-letter codes. The page's own table names the
// markets it serves the way the maker writes them ("Czechia", "UAE"); other
// codes ask the platform's English region names.

const COUNTRY_NAMES: Readonly<Record<string, string>> = Object.freeze({
  LV: 'Latvia',
  LT: 'Lithuania',
  EE: 'Estonia',
  ES: 'Spain',
  PL: 'Poland',
  ZA: 'South Africa',
  DE: 'Germany',
  FI: 'Finland',
  SE: 'Sweden',
  NO: 'Norway',
  DK: 'Denmark',
  IE: 'Ireland',
  FR: 'France',
  IT: 'Italy',
  PT: 'Portugal',
  NL: 'Netherlands',
  BE: 'Belgium',
  CZ: 'Czechia',
  SK: 'Slovakia',
  RO: 'Romania',
  BG: 'Bulgaria',
  GB: 'United Kingdom',
  HU: 'Hungary',
  AT: 'Austria',
  CH: 'Switzerland',
  UA: 'Ukraine',
  CA: 'Canada',
  US: 'United States',
  AU: 'Australia',
  NZ: 'New Zealand',
  IN: 'India',
  SG: 'Singapore',
  AE: 'UAE',
  SA: 'Saudi Arabia',
})

function platformRegionName(code: string): string | undefined {
  try {
    return new Intl.DisplayNames(['en'], { type: 'region' }).of(code)
  } catch {
    // Codes that are not region codes at all make the lookup throw.
    return undefined
  }
}

export function countryName(code: string | null | undefined): string {
  if (!code) return ''
  const upper = code.toUpperCase()
  const own = COUNTRY_NAMES[upper]
  if (own !== undefined) return own
  const name = platformRegionName(upper)
  // The platform echoes codes it has no name for.
  if (name && name !== upper) return name
  return code
}

const REGIONAL_INDICATOR_A = 0x1f1e6
const LETTER_A = 'A'.charCodeAt(0)

export function flagEmoji(code: string | null | undefined): string {
  if (!code || code.length !== 2) return ''
  const letters = code.toUpperCase()
  if (!/^[A-Z]{2}$/.test(letters)) return ''
  return String.fromCodePoint(...[...letters].map((letter) => REGIONAL_INDICATOR_A + letter.charCodeAt(0) - LETTER_A))
}
