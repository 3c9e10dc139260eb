import { afterEach, describe, expect, it, vi } from 'vitest'
import { type ByteCallMessage, zeroRunString } from '@platform/byte-call'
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

describe('invoke with a byte body where the shell takes script messages', () => {
  function installHandler(reply: (message: ByteCallMessage) => Promise<unknown>) {
    const postMessage = vi.fn(reply)
    ;(window as unknown as { webkit?: unknown }).webkit = { messageHandlers: { platformInvoke: { postMessage } } }
    return postMessage
  }

  afterEach(() => {
    delete (window as unknown as { webkit?: unknown }).webkit
  })

  it('posts the command, its headers and the bytes as one character each, and no request', async () => {
    const shell = installFakeShell({ set_tray_frame: () => null })
    const post = installHandler(async () => '[true,null]')
    const backing = new Uint8Array(40 * 36 * 4 + 2).map((_, i) => i % 256)
    const frame = backing.subarray(1, backing.length - 1)
    await expect(invoke('set_tray_frame', frame, { headers: { 'x-w': '40', 'X-H': '36' } })).resolves.toBeNull()
    expect(shell.calls).toHaveLength(0)
    const message = post.mock.calls[0]![0]
    expect(message.command).toBe('set_tray_frame')
    expect(new Map(message.headers)).toEqual(
      new Map([['content-type', 'application/octet-stream'], ['x-h', '36'], ['x-w', '40']]),
    )
    expect(expandZeroRuns(message.body)).toEqual([...frame])
  })

  it('writes each run of zero bytes as a mark and its length', () => {
    const zeros = (n: number) => new Array<number>(n).fill(0)
    const every = Array.from({ length: 255 }, (_, i) => i + 1)
    const cases: { bytes: number[]; text: number[] }[] = [
      { bytes: [], text: [] },
      { bytes: every, text: every },
      { bytes: [0], text: [0, 1] },
      { bytes: [5, 0, 0, 0, 5], text: [5, 0, 3, 5] },
      { bytes: zeros(255), text: [0, 255] },
      { bytes: [...zeros(300), 9, 0], text: [0, 255, 0, 45, 9, 0, 1] },
    ]
    for (const { bytes, text } of cases) {
      const written = zeroRunString(new Uint8Array(bytes))
      expect([...written].map((c) => c.charCodeAt(0))).toEqual(text)
      expect(expandZeroRuns(written)).toEqual(bytes)
    }
  })

  it('keeps a mostly transparent tray frame well under 4 KB', () => {
    // A 40 by 36 frame painted black: only the alpha of the painted pixels
    // is non-zero.
    const frame = new Uint8Array(40 * 36 * 4)
    for (let pixel = 0; pixel < 40 * 36; pixel += 3) frame[pixel * 4 + 3] = 200
    const written = zeroRunString(frame)
    expect(written.length).toBeLessThan(2500)
    expect(expandZeroRuns(written)).toEqual([...frame])
  })

  it.each([
    { name: 'an answer', reply: '[true,{"a":[1,2]}]', outcome: 'resolves', value: { a: [1, 2] } },
    { name: 'a refusal', reply: '[false,"tray icon not found"]', outcome: 'rejects', value: 'tray icon not found' },
    { name: 'a reply of another shape', reply: '{"ok":true}', outcome: 'rejects', value: "x: the shell's answer is not a reply to a byte call" },
    { name: 'a reply that is not JSON', reply: '[true,', outcome: 'rejects', value: "x: the shell's answer is not a reply to a byte call" },
    { name: 'a reply that is not a text', reply: 7, outcome: 'rejects', value: "x: the shell's answer is not a reply to a byte call" },
  ])('$outcome on $name', async ({ reply, outcome, value }) => {
    installFakeShell()
    installHandler(async () => reply)
    const result = invoke('x', new Uint8Array([1]))
    if (outcome === 'resolves') await expect(result).resolves.toEqual(value)
    else await expect(result).rejects.toEqual(value)
  })

  it('rejects with a text when the message cannot be posted', async () => {
    installFakeShell()
    installHandler(() => Promise.reject(new Error('handler gone')))
    await expect(invoke('x', new ArrayBuffer(2))).rejects.toBe('x: the call did not reach the shell: handler gone')
  })

  it('still sends named arguments as a request', async () => {
    const shell = installFakeShell({ cmd: () => 5 })
    const post = installHandler(async () => '[true,null]')
    await expect(invoke('cmd', { a: 1 })).resolves.toBe(5)
    expect(post).not.toHaveBeenCalled()
    expect(shell.calls[0]!.json).toEqual({ a: 1 })
  })
})

// What the shell reads from a byte call's body.
function expandZeroRuns(text: string): number[] {
  const bytes: number[] = []
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i)
    if (code === 0) bytes.push(...new Array<number>(text.charCodeAt(++i)).fill(0))
    else bytes.push(code)
  }
  return bytes
}
