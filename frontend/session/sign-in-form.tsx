// Sign-in in two steps: the e-mail address, then the one-time code the
// service mails to it. Success needs nothing here: the session's change
// replaces the gate.

import { useRef, useState, type FormEvent, type ReactElement } from 'react'
import { friendlyAuthError } from './friendly-auth-error'
import { sendCode, verifyCode } from './sign-in-code'
import { siteHost } from './site-host'
import { useCountdown } from './use-countdown'

type Step = 'email' | 'sending' | 'code' | 'verifying'

const RESEND_SECONDS = 30
const FOCUS_DELAY_MS = 50
const MIN_CODE_DIGITS = 4
const CODE_MAX_LENGTH = 13

export interface SignInFormProps {
  // Why the last sign-in link failed; shown until the form has its own message.
  error: string | null
}

function digitsOf(code: string): string {
  return code.replace(/\D/g, '')
}

export function SignInForm({ error }: SignInFormProps): ReactElement {
  const [email, setEmail] = useState('')
  const [code, setCode] = useState('')
  const [step, setStep] = useState<Step>('email')
  const [message, setMessage] = useState<string | null>(null)
  const [resendIn, setResendIn] = useCountdown()
  const codeField = useRef<HTMLInputElement>(null)

  const address = email.trim()
  const digits = digitsOf(code)

  async function send(): Promise<void> {
    if (address === '' || step === 'sending') return
    setStep('sending')
    setMessage(null)
    try {
      await sendCode(address)
      setStep('code')
      setResendIn(RESEND_SECONDS)
      setTimeout(() => codeField.current?.focus(), FOCUS_DELAY_MS)
    } catch (err) {
      setMessage(friendlyAuthError(err))
      setStep('email')
    }
  }

  async function verify(): Promise<void> {
    if (digits.length < MIN_CODE_DIGITS || step === 'verifying') return
    setStep('verifying')
    setMessage(null)
    try {
      await verifyCode(address, digits)
    } catch (err) {
      setMessage(friendlyAuthError(err))
      setStep('code')
    }
  }

  function submit(event: FormEvent, action: () => Promise<void>): void {
    event.preventDefault()
    void action()
  }

  function otherEmail(): void {
    setStep('email')
    setCode('')
    setMessage(null)
  }

  // Each step its own form, so that the e-mail field is focused afresh
  // whenever it is shown.
  if (step === 'email' || step === 'sending') {
    const sending = step === 'sending'
    const shown = message ?? error
    return (
      <form key="email" className="signin" onSubmit={(event) => submit(event, send)}>
        <label className="lbl" htmlFor="si-email">
          E-mail
        </label>
        <input
          id="si-email"
          className="field"
          type="email"
          autoComplete="email"
          autoFocus
          placeholder="name@company.com"
          value={email}
          disabled={sending}
          onChange={(event) => setEmail(event.target.value)}
        />
        {shown ? (
          <p className="form-err" role="alert">
            {shown}
          </p>
        ) : null}
        <button type="submit" className="btn primary big wide" disabled={sending || address === ''}>
          {sending ? 'Sending…' : 'Send code'}
        </button>
        <p className="hint-text">Same account as {siteHost}. We'll email you a one-time code.</p>
      </form>
    )
  }

  const verifying = step === 'verifying'
  return (
    <form key="code" className="signin" onSubmit={(event) => submit(event, verify)}>
      <label className="lbl" htmlFor="si-code">
        Code from the email to {address}
      </label>
      <input
        id="si-code"
        ref={codeField}
        className="field code"
        inputMode="numeric"
        pattern="[0-9 ]*"
        placeholder="000 000"
        autoComplete="one-time-code"
        maxLength={CODE_MAX_LENGTH}
        value={code}
        disabled={verifying}
        onChange={(event) => setCode(event.target.value.replace(/[^0-9 ]/g, ''))}
      />
      {message ? (
        <p className="form-err" role="alert">
          {message}
        </p>
      ) : null}
      <button type="submit" className="btn primary big wide" disabled={verifying || digits.length < MIN_CODE_DIGITS}>
        {verifying ? 'Signing in…' : 'Sign in'}
      </button>
      <div className="signin-links">
        <button type="button" className="link-btn" onClick={otherEmail}>
          Other e-mail
        </button>
        <button type="button" className="link-btn" disabled={resendIn > 0} onClick={() => void send()}>
          {resendIn > 0 ? `Resend in ${resendIn}s` : 'Resend code'}
        </button>
      </div>
    </form>
  )
}
