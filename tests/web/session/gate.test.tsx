import { act } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { trayAnimator } from '../../../frontend/pet/tray-animator'
import { Gate } from '../../../frontend/session/gate'
import { installFakeShell, removeFakeShell, settle, type FakeShell } from '../fake-shell'

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined
}

let container: HTMLDivElement
let root: Root
let shell: FakeShell

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true
  // No WebGL here: the pet stands in its painted disc.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null)
  shell = installFakeShell({ hide_popover: () => null, set_tray_title: () => null })
  container = document.createElement('div')
  document.body.append(container)
  root = createRoot(container)
})

afterEach(() => {
  container.remove()
  removeFakeShell()
  vi.restoreAllMocks()
})

function pressEscape(): void {
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
}

describe('Gate', () => {
  it('shows the pet and "One moment…" while the session is loading', () => {
    act(() => root.render(<Gate status="loading" linkError={null} />))
    const section = container.querySelector('section')!
    expect(section.className).toBe('popover onb')
    expect(section.getAttribute('role')).toBe('dialog')
    expect(section.getAttribute('aria-labelledby')).toBe('gateTitle')
    expect(container.querySelector('.onb-body .onb-pet .orb')).not.toBeNull()
    expect(container.querySelector('#gateTitle')?.textContent).toBe('One moment…')
    expect(container.querySelector('form')).toBeNull()
    act(() => root.unmount())
  })

  it('asks a signed-out user to sign in, with the link failure in the form', () => {
    act(() => root.render(<Gate status="signed-out" linkError="Email link is invalid or has expired" />))
    expect(container.querySelector('#gateTitle')?.textContent).toBe('Sign in')
    expect(container.querySelector('.onb-body p')?.textContent).toBe(
      "Your Zolva account. I'll live in the menu bar and nudge you when a tender is worth your time.",
    )
    expect(container.querySelector('form.signin .form-err')?.textContent).toBe('Email link is invalid or has expired')
    act(() => root.unmount())
  })

  it('says when the stored session waits for the service, beside a form that stays usable', () => {
    const why = 'The sign-in service did not answer in time. Check your connection and try again.'
    act(() => root.render(<Gate status="signed-out" linkError={null} unanswered={why} />))
    expect(container.querySelector('#gateTitle')?.textContent).toBe('Sign in')
    expect(container.querySelector('.gate-wait[role="status"]')?.textContent).toBe(
      `${why} I'll keep trying, and you'll be signed in again as soon as it answers.`,
    )
    expect(container.querySelector<HTMLInputElement>('#si-email')?.disabled).toBe(false)
    act(() => root.unmount())
  })

  it('clears the tray face and title, and hides the popover on Escape while it is shown', async () => {
    trayAnimator.setFace('worried')
    await trayAnimator.setTitle('3')
    act(() => root.render(<Gate status="signed-out" linkError={null} />))
    expect(trayAnimator.face).toBe('idle')
    await settle()
    expect(shell.calls.filter((c) => c.command === 'set_tray_title').map((c) => c.json)).toEqual([{ title: '3' }, { title: '' }])

    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
    pressEscape()
    await settle()
    expect(shell.namesCalled().filter((name) => name === 'hide_popover')).toHaveLength(1)

    act(() => root.unmount())
    pressEscape()
    await settle()
    expect(shell.namesCalled().filter((name) => name === 'hide_popover')).toHaveLength(1)
  })
})
