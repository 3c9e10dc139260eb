import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setAccessTokenGetter } from '../../frontend/core/api'
import { deviceLocale, macOSVersion, useRegisterDevice } from '../../frontend/core/device'
import { createQueryClient } from '../../frontend/core/query-client'
import { fakeApi, json, shellHttpCommands, type FakeApi } from './fake-api'
import { installFakeShell, removeFakeShell, type CommandHandler } from './fake-shell'
import { renderHook } from './render-hook'

describe('macOSVersion', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)', '10.15.7'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15', '14.5'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15.7; rv:128.0) Gecko/20100101 Firefox/128.0', '10.15.7'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36', 'unknown'],
    ['Mozilla/5.0 (Macintosh; Mac OS X) AppleWebKit', 'unknown'],
  ])('%s gives %s', (userAgent, version) => {
    expect(macOSVersion(userAgent)).toBe(version)
  })

  it("reads the browser's user agent by default", () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh; Intel Mac OS X 13_6_1)')
    expect(macOSVersion()).toBe('13.6.1')
    vi.restoreAllMocks()
  })
})

describe('deviceLocale', () => {
  it.each([
    ['lv-LV', 'lv'],
    ['en', 'en'],
    ['DE', 'DE'],
    ['C', 'en'],
    ['C.UTF-8', 'en'],
    ['', 'en'],
    ['x', 'en'],
    ['1a-XX', 'en'],
  ])('%j gives %j', (language, locale) => {
    expect(deviceLocale(language)).toBe(locale)
  })
})

const DEVICE_ID = '0f8fad5b-d9cb-469f-a165-70867728950e'

describe('useRegisterDevice', () => {
  let api: FakeApi
  let warn: ReturnType<typeof vi.spyOn>

  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined)
    warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    window.localStorage.clear()
    window.localStorage.setItem('fenik:device_id', DEVICE_ID)
    setAccessTokenGetter(async () => 'tok')
    api = fakeApi(() => json({ ok: true, profile: {} }))
  })

  afterEach(() => {
    removeFakeShell()
    vi.restoreAllMocks()
    vi.unstubAllGlobals()
    setAccessTokenGetter(async () => null)
  })

  // The hook does not wait for its registration: each test waits for what it
  // expects to be sent.
  function mount(enabled: boolean) {
    return renderHook(createQueryClient(), ({ on }: { on: boolean }) => useRegisterDevice(on, 'user-1'), { on: enabled })
  }

  function devicePosts(): unknown[] {
    return api.calls.filter((c) => c.path === '/api/fenik/device').map((c) => c.body)
  }

  it.each([
    ['lv-LV', 'lv'],
    // What WebKitGTK reports under LANG=C.UTF-8.
    ['C', 'en'],
  ])("outside the shell posts the page's device as a web client (language %j)", async (language, locale) => {
    vi.stubGlobal('fetch', api.fetch)
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(language)
    const hook = await mount(true)
    await vi.waitFor(() =>
      expect(devicePosts()).toEqual([
        { platform: 'macos', app_version: 'web', os_version: 'unknown', device_id: DEVICE_ID, locale, push_token: null },
      ]),
    )
    await hook.unmount()
  })

  it.each<{ name: string; version: CommandHandler; expected: string }>([
    { name: 'the version the shell reports', version: () => '1.4.2', expected: '1.4.2' },
    {
      name: '"dev" when asking fails',
      version: () => {
        throw 'not allowed'
      },
      expected: 'dev',
    },
  ])('in the shell sends $name', async ({ version, expected }) => {
    installFakeShell({ ...shellHttpCommands(api), app_log: () => null, 'plugin:app|version': version })
    const hook = await mount(true)
    await vi.waitFor(() => expect(devicePosts()).toMatchObject([{ app_version: expected }]))
    await hook.unmount()
  })

  it('posts once per mount, and again when enabled turns true', async () => {
    vi.stubGlobal('fetch', api.fetch)
    const hook = await mount(false)
    await hook.rerender({ on: true })
    await vi.waitFor(() => expect(devicePosts()).toHaveLength(1))
    await hook.rerender({ on: true })
    await hook.unmount()
    // The next mount's post goes out after any other this mount had sent:
    // once it is in, there are two in all.
    const next = await mount(true)
    await vi.waitFor(() => expect(devicePosts().length).toBeGreaterThanOrEqual(2))
    expect(devicePosts()).toHaveLength(2)
    await next.unmount()
  })

  it('writes a failure to the console as a "device" warning and does not retry', async () => {
    const failing = fakeApi(() => json({ error: 'Server Error' }, { status: 500 }))
    vi.stubGlobal('fetch', failing.fetch)
    const hook = await mount(true)
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith('device', expect.objectContaining({ status: 500, message: 'Server Error' })),
    )
    expect(failing.calls).toHaveLength(1)
    await hook.unmount()
  })
})
