import { AuthApiError } from '@supabase/auth-js'
import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { sendCode, verifyCode } from '../../../frontend/session/sign-in-code'
import { SignInForm } from '../../../frontend/session/sign-in-form'
import { siteHost } from '../../../frontend/session/site-host'
import { mount, type Mounted } from '../popover/mount'

vi.mock('../../../frontend/session/sign-in-code', () => ({ sendCode: vi.fn(), verifyCode: vi.fn() }))

const ACCOUNT = `No Zolva account with this e-mail. Sign up on ${siteHost} first.`
const CODE = 'That code is wrong or has expired. Request a new one.'

let mounted: Mounted

beforeEach(() => {
  vi.useFakeTimers()
  vi.mocked(sendCode).mockResolvedValue(undefined)
  vi.mocked(verifyCode).mockResolvedValue(undefined)
  mounted = mount()
})

afterEach(() => {
  mounted.unmount()
  vi.useRealTimers()
  vi.resetAllMocks()
})

function render(error: string | null = null): void {
  mounted.render(<SignInForm error={error} />)
}

function $<T extends HTMLElement>(selector: string): T | null {
  return mounted.container.querySelector<T>(selector)
}

function button(text: string | RegExp): HTMLButtonElement {
  const found = [...mounted.container.querySelectorAll('button')].find((b) =>
    typeof text === 'string' ? b.textContent === text : text.test(b.textContent ?? ''),
  )
  if (!found) throw new Error(`no button ${String(text)} in ${mounted.container.innerHTML}`)
  return found
}

// Typing into a field the way React notices it.
function type(selector: string, value: string): void {
  const input = $<HTMLInputElement>(selector)!
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!
  act(() => {
    setValue.call(input, value)
    input.dispatchEvent(new Event('input', { bubbles: true }))
  })
}

// Clicks, then lets the service's answer arrive.
async function click(target: HTMLButtonElement): Promise<void> {
  act(() => target.click())
  await act(async () => undefined)
}

function errorText(): string | null {
  return $('.form-err')?.textContent ?? null
}

async function reachCodeStep(email = 'ilze@ozols.lv'): Promise<void> {
  render()
  type('#si-email', email)
  await click(button('Send code'))
}

describe('the e-mail step', () => {
  it('sends the trimmed address once it holds more than spaces', async () => {
    let answer: () => void = () => undefined
    vi.mocked(sendCode).mockReturnValue(new Promise((resolve) => (answer = () => resolve())))
    render()
    expect($<HTMLInputElement>('#si-email')).toMatchObject({ type: 'email', autocomplete: 'email', className: 'field' })
    expect(document.activeElement?.id).toBe('si-email')
    expect($('.hint-text')?.textContent).toBe(`Same account as ${siteHost}. We'll email you a one-time code.`)

    type('#si-email', '   ')
    expect(button('Send code').disabled).toBe(true)
    type('#si-email', '  ilze@ozols.lv ')
    expect(button('Send code').disabled).toBe(false)

    await click(button('Send code'))
    expect(sendCode).toHaveBeenCalledExactlyOnceWith('ilze@ozols.lv')
    expect(button('Sending…').disabled).toBe(true)
    expect($<HTMLInputElement>('#si-email')!.disabled).toBe(true)

    await act(async () => answer())
    expect($('#si-email')).toBeNull()
    expect($('.signin .lbl')?.textContent).toBe('Code from the email to ilze@ozols.lv')
  })

  it('shows an address without an account and stays on the e-mail step, address kept', async () => {
    vi.mocked(sendCode).mockRejectedValue(new AuthApiError('Signups not allowed for otp', 422, 'otp_disabled'))
    await reachCodeStep('nobody@example.com')
    expect(errorText()).toBe(ACCOUNT)
    expect($('.form-err')?.getAttribute('role')).toBe('alert')
    expect($<HTMLInputElement>('#si-email')!.value).toBe('nobody@example.com')
    expect(button('Send code').disabled).toBe(false)
  })

  it("shows a sign-in link's failure until the form has a message of its own", async () => {
    vi.mocked(sendCode).mockRejectedValue(new Error('Email rate limit exceeded'))
    render('Email link is invalid or has expired')
    expect(errorText()).toBe('Email link is invalid or has expired')
    type('#si-email', 'ilze@ozols.lv')
    await click(button('Send code'))
    expect(errorText()).toBe('Too many attempts. Wait a minute and try again.')
  })
})

describe('the code step', () => {
  it('focuses the code field 50 ms after the code was sent', async () => {
    await reachCodeStep()
    const field = $<HTMLInputElement>('#si-code')!
    expect(field).toMatchObject({ inputMode: 'numeric', pattern: '[0-9 ]*', placeholder: '000 000', maxLength: 13 })
    expect(field.autocomplete).toBe('one-time-code')
    expect(document.activeElement).not.toBe(field)
    act(() => vi.advanceTimersByTime(50))
    expect(document.activeElement).toBe(field)
  })

  it('keeps digits and spaces only, and verifies at four digits or more without the spaces', async () => {
    await reachCodeStep()
    type('#si-code', '1a2 b')
    expect($<HTMLInputElement>('#si-code')!.value).toBe('12 ')
    type('#si-code', '12 3')
    expect(button('Sign in').disabled).toBe(true)
    type('#si-code', '123 456')
    expect(button('Sign in').disabled).toBe(false)

    vi.mocked(verifyCode).mockReturnValue(new Promise(() => undefined))
    await click(button('Sign in'))
    expect(verifyCode).toHaveBeenCalledExactlyOnceWith('ilze@ozols.lv', '123456')
    expect(button('Signing in…').disabled).toBe(true)
    expect($<HTMLInputElement>('#si-code')!.disabled).toBe(true)
  })

  it('shows a wrong code and lets the user try again', async () => {
    vi.mocked(verifyCode).mockRejectedValue(new AuthApiError('Token has expired or is invalid', 403, 'otp_expired'))
    await reachCodeStep()
    type('#si-code', '000000')
    await click(button('Sign in'))
    expect(errorText()).toBe(CODE)
    expect(button('Sign in').disabled).toBe(false)
    expect($<HTMLInputElement>('#si-code')!.value).toBe('000000')
  })

  it('"Other e-mail" goes back with the address kept and the code and message gone', async () => {
    vi.mocked(verifyCode).mockRejectedValue(new Error('invalid'))
    render('link failed')
    type('#si-email', 'ilze@ozols.lv')
    await click(button('Send code'))
    // The link's failure belongs to the e-mail step only.
    expect(errorText()).toBeNull()
    type('#si-code', '1234')
    await click(button('Sign in'))
    expect(errorText()).toBe(CODE)

    await click(button('Other e-mail'))
    expect($<HTMLInputElement>('#si-email')!.value).toBe('ilze@ozols.lv')
    expect(document.activeElement?.id).toBe('si-email')
    expect(errorText()).toBe('link failed')
    await click(button('Send code'))
    expect($<HTMLInputElement>('#si-code')!.value).toBe('')
  })

  it('lets the code be sent again 30 seconds after each send', async () => {
    await reachCodeStep()
    const seen: string[] = []
    for (let second = 0; second < 30; second++) {
      const resend = button(/^Resend/)
      seen.push(`${resend.textContent}${resend.disabled ? '' : ' (enabled)'}`)
      act(() => vi.advanceTimersByTime(1000))
    }
    expect(seen).toEqual(Array.from({ length: 30 }, (_, i) => `Resend in ${30 - i}s`))
    expect(button('Resend code').disabled).toBe(false)

    let answer: () => void = () => undefined
    vi.mocked(sendCode).mockReturnValue(new Promise((resolve) => (answer = () => resolve())))
    await click(button('Resend code'))
    // The e-mail step stands while the send is under way.
    expect(button('Sending…').disabled).toBe(true)
    await act(async () => answer())
    expect(sendCode).toHaveBeenCalledTimes(2)
    expect(button(/^Resend/).textContent).toBe('Resend in 30s')
    expect(button(/^Resend/).disabled).toBe(true)
  })
})
