import { afterEach, describe, expect, it, vi } from 'vitest'
import { inShell, invoke } from '@platform/core'
import { installFakeShell, removeFakeShell } from './fake-shell'

afterEach(() => {
  removeFakeShell()
})

describe('invoke', () => {
  it('rejects with a text outside the shell', async () => {
    expect(inShell()).toBe(false)
    await expect(invoke('app_log', { line: 'x' })).rejects.toBe('app_log: not running inside the shell')
  })

  it('posts named arguments as JSON to the command path on the page origin', async () => {
    const fetch = vi.fn(async () => new Response('null', { status: 200 }))
    installFakeShell()
    vi.stubGlobal('fetch', fetch)
    await invoke('plugin:event|listen', { event: 'tray:tick' })
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toBe('/__platform/invoke/plugin%3Aevent%7Clisten')
    expect(init.method).toBe('POST')
    expect(new Headers(init.headers).get('content-type')).toBe('application/json')
    expect(init.body).toBe('{"event":"tray:tick"}')
  })

  it('posts raw bytes unchanged with the call headers', async () => {
    const shell = installFakeShell({ set_tray_frame: () => null })
    const frame = new Uint8Array(40 * 36 * 4).map((_, i) => i % 251)
    await invoke('set_tray_frame', frame, { headers: { 'x-w': '40', 'X-H': '36' } })
    const call = shell.calls[0]!
    expect(call.contentType).toBe('application/octet-stream')
    expect(call.headers.get('x-w')).toBe('40')
    expect(call.headers.get('x-h')).toBe('36')
    expect(call.bytes).toEqual(frame)
  })

  it('sends only the bytes a typed-array view covers', async () => {
    const shell = installFakeShell({ raw: () => null })
    const backing = new Uint8Array([9, 1, 2, 3, 9])
    await invoke('raw', backing.subarray(1, 4))
    expect([...shell.calls[0]!.bytes]).toEqual([1, 2, 3])
  })

  it('keeps its own content type over one the caller passes', async () => {
    const shell = installFakeShell({ cmd: () => null })
    await invoke('cmd', {}, { headers: { 'Content-Type': 'text/plain' } })
    expect(shell.calls[0]!.contentType).toBe('application/json')
  })

  it('refuses reserved header names before sending', async () => {
    const shell = installFakeShell({ cmd: () => null })
    await expect(invoke('cmd', {}, { headers: { 'X-Platform-Window': 'popover' } })).rejects.toBe(
      'cmd: header x-platform-window is reserved',
    )
    expect(shell.calls).toHaveLength(0)
  })

  it.each([
    { name: 'a JSON value', response: () => new Response('{"a":[1,2]}', { status: 200 }), outcome: 'resolves', value: { a: [1, 2] } },
    { name: 'null', response: () => new Response('null', { status: 200 }), outcome: 'resolves', value: null },
    { name: 'a refusal', response: () => new Response('"Command x not allowed by ACL"', { status: 400 }), outcome: 'rejects', value: 'Command x not allowed by ACL' },
    { name: 'a refusal with an object', response: () => new Response('{"code":3}', { status: 400 }), outcome: 'rejects', value: { code: 3 } },
    { name: 'another status', response: () => new Response('oops', { status: 500 }), outcome: 'rejects', value: 'x: the shell answered with status 500' },
    { name: 'a 404', response: () => new Response('', { status: 404 }), outcome: 'rejects', value: 'x: the shell answered with status 404' },
    { name: 'an answer that is not JSON', response: () => new Response('', { status: 200 }), outcome: 'rejects', value: "x: the shell's answer is not JSON (status 200)" },
    { name: 'a refusal that is not JSON', response: () => new Response('bad', { status: 400 }), outcome: 'rejects', value: "x: the shell's answer is not JSON (status 400)" },
  ])('$outcome on $name', async ({ response, outcome, value }) => {
    installFakeShell({ x: response })
    const result = invoke('x')
    if (outcome === 'resolves') await expect(result).resolves.toEqual(value)
    else await expect(result).rejects.toEqual(value)
  })

  it('rejects with a text when the request cannot be made', async () => {
    installFakeShell()
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('Load failed')))
    await expect(invoke('x')).rejects.toBe('x: the call did not reach the shell: Load failed')
  })
})
