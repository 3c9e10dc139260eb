// A country's flag from the maker's site, 16 by 16. An image that failed to
// load once stays away for the life of this element rather than showing a
// broken-image box again at every render.

import { useState, type ReactElement } from 'react'
import { siteOrigin } from '../core/settings'
import './flag.css'

export interface FlagImageProps {
  cc: string | null | undefined
}

export function flagUrl(cc: string): string {
  return `${siteOrigin}/flags/${encodeURIComponent(cc.toLowerCase())}.svg`
}

export function FlagImage({ cc }: FlagImageProps): ReactElement | null {
  const [failed, setFailed] = useState(false)
  if (!cc || failed) return null
  return <img className="flag" src={flagUrl(cc)} width={16} height={16} alt="" onError={() => setFailed(true)} />
}
