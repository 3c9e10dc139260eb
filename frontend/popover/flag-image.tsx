// A country's flag from the maker's site, 16 by 16. An image that failed to
// load once stays away for the life of this element rather than showing a
// broken-image box again at every render.

import { useState, type ReactElement } from 'react'
import { siteOrigin } from '../core/settings'
import './flag.css'

export interface FlagImageProps {
  cc: string | null | undefined
}

// Null for a code no URL can hold (a lone half of a surrogate pair): there
// is no flag for it, and the card or row still draws.
export function flagUrl(cc: string): string | null {
  try {
    return `${siteOrigin}/flags/${encodeURIComponent(cc.toLowerCase())}.svg`
  } catch {
    return null
  }
}

export function FlagImage({ cc }: FlagImageProps): ReactElement | null {
  const [failed, setFailed] = useState(false)
  const src = cc && !failed ? flagUrl(cc) : null
  if (src === null) return null
  return <img className="flag" src={src} width={16} height={16} alt="" onError={() => setFailed(true)} />
}
