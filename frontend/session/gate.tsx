// What the popover shows until someone is signed in: the pet, a heading and,
// once the stored session is known to be missing, the sign-in form.

import { useEffect, type ReactElement } from 'react'
import { hidePopover } from '../core/bridge'
import { Pet } from '../pet/pet'
import { trayAnimator } from '../pet/tray-animator'
import type { SessionStatus } from './session-state'
import { SignInForm } from './sign-in-form'
import './gate.css'

export interface GateProps {
  status: Exclude<SessionStatus, 'signed-in'>
  linkError: string | null
  // Why the stored session could not be renewed, while renewal goes on.
  unanswered?: string | null
}

const PET_SIZE = 130

// Beside why the service could not renew the stored session: nobody has to
// sign in again for it, though the form is there for whoever wants to.
export const KEEP_TRYING = "I'll keep trying, and you'll be signed in again as soon as it answers."

export function Gate({ status, linkError, unanswered = null }: GateProps): ReactElement {
  useEffect(() => {
    // Nobody is signed in: no count or countdown beside the menu-bar icon.
    trayAnimator.setFace('idle')
    void trayAnimator.setTitle('')
    const onKeyDown = (event: KeyboardEvent): void => {
      if (event.key === 'Escape') void hidePopover()
    }
    window.addEventListener('keydown', onKeyDown)
    return () => window.removeEventListener('keydown', onKeyDown)
  }, [])

  return (
    <section className="popover onb" role="dialog" aria-labelledby="gateTitle">
      <div className="onb-body">
        <div>
          <div className="onb-pet">
            <Pet mood="idle" size={PET_SIZE} />
          </div>
          {status === 'loading' ? (
            <h1 id="gateTitle">One moment…</h1>
          ) : (
            <>
              <h1 id="gateTitle">Sign in</h1>
              <p>Your Zolva account. I'll live in the menu bar and nudge you when a tender is worth your time.</p>
              {unanswered !== null ? (
                <p className="gate-wait" role="status">
                  {unanswered} {KEEP_TRYING}
                </p>
              ) : null}
              <SignInForm error={linkError} />
            </>
          )}
        </div>
      </div>
    </section>
  )
}
