// What the popover's head says for a failed request to the maker's API: the
// session it was made with is no longer recognised (401), or anything else.

import { isApiError } from '../core/api-error'

export const SIGNED_OUT_LINE = "Zolva doesn't recognise this session. Sign in again."
export const UNREACHABLE_LINE = "I can't reach Zolva right now. I'll keep trying."

export function isSignedOutError(error: unknown): boolean {
  return isApiError(error) && error.status === 401
}

export function errorLine(error: unknown): string {
  return isSignedOutError(error) ? SIGNED_OUT_LINE : UNREACHABLE_LINE
}
