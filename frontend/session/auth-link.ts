// Sign-in links from the service's e-mail, opened through the application's
// URL scheme: zolva-fenik://auth#access_token=…&refresh_token=…

import { authClient } from './auth-client'

const LINK_SCHEME = 'zolva-fenik:'
const LINK_HOST = 'auth'

function linkParameters(url: URL): URLSearchParams {
  const fragment = url.hash.slice(1)
  return new URLSearchParams(fragment !== '' ? fragment : url.search)
}

// False for anything that is not a usable sign-in link; throws the link's own
// error, or the service's refusal of its session.
export async function handleAuthLink(url: string): Promise<boolean> {
  let parsed: URL
  try {
    parsed = new URL(url)
  } catch {
    return false
  }
  if (parsed.protocol !== LINK_SCHEME || parsed.host !== LINK_HOST) return false

  const params = linkParameters(parsed)
  const failure = params.get('error_description') || params.get('error')
  if (failure) throw new Error(failure)

  const accessToken = params.get('access_token')
  const refreshToken = params.get('refresh_token')
  if (!accessToken || !refreshToken) return false

  const { error } = await authClient().setSession({ access_token: accessToken, refresh_token: refreshToken })
  if (error) throw error
  return true
}
