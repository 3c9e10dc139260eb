import { AuthApiError } from '@supabase/auth-js'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { handleAuthLink } from '../../../frontend/session/auth-link'
import { authClient } from '../../../frontend/session/auth-client'

let setSession: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  setSession = vi
    .spyOn(authClient(), 'setSession')
    .mockResolvedValue({ data: { session: null, user: null }, error: null } as never)
})

afterEach(() => {
  vi.restoreAllMocks()
})

describe('handleAuthLink', () => {
  it.each([
    { link: 'zolva-fenik://auth#access_token=A&refresh_token=R', tokens: ['A', 'R'] },
    { link: 'zolva-fenik://auth?access_token=A&refresh_token=R', tokens: ['A', 'R'] },
    { link: 'zolva-fenik://auth?access_token=A&refresh_token=R#', tokens: ['A', 'R'] },
    { link: 'zolva-fenik://auth?access_token=Q&refresh_token=Q#access_token=A&refresh_token=R', tokens: ['A', 'R'] },
    { link: 'zolva-fenik://auth#access_token=a%2Bb&refresh_token=r%20s&type=magiclink', tokens: ['a+b', 'r s'] },
  ])('signs in from $link', async ({ link, tokens }) => {
    await expect(handleAuthLink(link)).resolves.toBe(true)
    expect(setSession).toHaveBeenCalledExactlyOnceWith({ access_token: tokens[0], refresh_token: tokens[1] })
  })

  it.each([
    { link: 'zolva-fenik://auth#error=access_denied&error_description=Email+link+is+invalid+or+has+expired', thrown: 'Email link is invalid or has expired' },
    { link: 'zolva-fenik://auth#error_description=Link+used&error=access_denied&access_token=A&refresh_token=R', thrown: 'Link used' },
    { link: 'zolva-fenik://auth?error=access_denied', thrown: 'access_denied' },
    { link: 'zolva-fenik://auth#error_description=&error=server_error', thrown: 'server_error' },
  ])('throws the error that $link carries', async ({ link, thrown }) => {
    await expect(handleAuthLink(link)).rejects.toThrow(thrown)
    expect(setSession).not.toHaveBeenCalled()
  })

  it.each([
    'zolva-fenik://other#access_token=A&refresh_token=R',
    'zolva-fenik:auth#access_token=A&refresh_token=R',
    'https://auth#access_token=A&refresh_token=R',
    'zolva-fenik://auth#access_token=A',
    'zolva-fenik://auth#access_token=A&refresh_token=',
    'zolva-fenik://auth?refresh_token=R#access_token=A',
    'not a link at all',
    '',
  ])('ignores %j', async (link) => {
    await expect(handleAuthLink(link)).resolves.toBe(false)
    expect(setSession).not.toHaveBeenCalled()
  })

  it("throws the service's refusal of the link's session", async () => {
    setSession.mockResolvedValue({
      data: { session: null, user: null },
      error: new AuthApiError('Invalid Refresh Token: Refresh Token Not Found', 400, 'refresh_token_not_found'),
    } as never)
    await expect(handleAuthLink('zolva-fenik://auth#access_token=A&refresh_token=R')).rejects.toThrow(
      'Invalid Refresh Token: Refresh Token Not Found',
    )
  })
})
