// Sign-in links as the service's e-mail would carry them to the application:
// its URL scheme, host "auth", and the session's two tokens in the fragment.

export function signInLink(session) {
  const fragment = new URLSearchParams({ access_token: session.access_token, refresh_token: session.refresh_token })
  return `zolva-fenik://auth#${fragment}`
}

export function signInLinkLine(email, link) {
  return `sign-in link for ${email}: ${link}`
}
