// The top of the page's component tree. Until the popover's interface exists
// it shows the sign-in gate and, once signed in, who is signed in; the tray's
// "Sign Out" ends the session.

import { useEffect, type ReactElement } from 'react'
import { listen } from '@platform/event'
import { isShell, updateTrayMenu } from './core/bridge'
import { endSession, Gate, useSession } from './session'

function SignedIn({ email }: { email: string }): ReactElement {
  useEffect(() => {
    if (!isShell()) return undefined
    void updateTrayMenu(true, false)
    let active = true
    let stop: (() => void) | null = null
    listen<string>('tray:menu', (event) => {
      if (event.payload === 'sign_out') void endSession()
    }).then(
      (unlisten) => (active ? (stop = unlisten) : unlisten()),
      (err: unknown) => console.warn('tray:menu', err),
    )
    return () => {
      active = false
      stop?.()
    }
  }, [])
  return (
    <section className="popover" role="dialog" aria-label="Zolva Fenik">
      <p id="signed-in">Signed in as {email}</p>
    </section>
  )
}

export function App(): ReactElement {
  const { status, session, linkError } = useSession()
  if (status === 'signed-in') return <SignedIn email={session?.user.email ?? ''} />
  return <Gate status={status} linkError={linkError} />
}
