// Hands every sign-in link that reaches the application to `handleAuthLink`:
// first the URLs it was started with, then each one opened while it runs.

import { getCurrent, onOpenUrl } from '@platform/deep-link'
import { isShell } from '../core/bridge'
import { handleAuthLink } from './auth-link'
import { linkFailureText } from './friendly-auth-error'

export type AuthLinkResult = { ok: true } | { ok: false; error: string }

// The shell's deliveries are lists of texts; anything else carries no link.
function urlList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((url): url is string => typeof url === 'string') : []
}

async function handleLinks(urls: readonly string[], onResult: (result: AuthLinkResult) => void): Promise<void> {
  for (const url of urls) {
    try {
      if (await handleAuthLink(url)) onResult({ ok: true })
    } catch (err) {
      onResult({ ok: false, error: linkFailureText(err) })
    }
  }
}

// Resolves with the function that stops listening. Outside the shell no link
// can arrive.
export async function listenAuthLinks(onResult: (result: AuthLinkResult) => void): Promise<() => void> {
  if (!isShell()) return () => undefined
  let current: unknown = null
  try {
    current = await getCurrent()
  } catch (err) {
    console.warn('deep-link getCurrent', err)
  }
  await handleLinks(urlList(current), onResult)
  return onOpenUrl((urls) => void handleLinks(urlList(urls), onResult))
}
