// The shell's commands through the real bridge: the page's POSTs on its own
// origin, the capability's check, the command table and the HTTP scope, as
// the packaged page meets them.

import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startAppTestEnv, type AppTestEnv, type RealApp } from './real-app'

let env: AppTestEnv
let app: RealApp

beforeAll(async () => {
  env = await startAppTestEnv()
  app = await env.startApp()
  await app.waitForLog('[web] boot ')
})

afterAll(async () => {
  await env?.close()
})

describe('session tokens', () => {
  it('are saved to a file only the user can read, loaded back and cleared', async () => {
    // A key of the test's own: the page keeps its session under another.
    const key = 'e2e-bridge-token'
    const value = 'tøken ★\nsecond line'

    expect(await app.invoke('load_token', { key })).toEqual({ ok: true, value: null })
    expect(await app.invoke('save_token', { key, value })).toEqual({ ok: true, value: null })
    expect(await app.invoke('load_token', { key })).toEqual({ ok: true, value })

    const file = app.home.readDataFile(`${key}.session`)
    expect(file?.bytes.toString('utf8')).toBe(value)
    expect(file?.mode.toString(8)).toBe('600')

    expect(await app.invoke('clear_token', { key })).toEqual({ ok: true, value: null })
    expect(await app.invoke('load_token', { key })).toEqual({ ok: true, value: null })
    expect(app.home.readDataFile(`${key}.session`)).toBeUndefined()
  })

  it('takes text the page holds with a lone surrogate, which arrives as U+FFFD', async () => {
    const key = 'e2e-bridge-lone-surrogate'
    expect(await app.invoke('save_token', { key, value: 'R&D \ud800 1-a \udc00' })).toEqual({ ok: true, value: null })
    expect(await app.invoke('load_token', { key })).toEqual({ ok: true, value: 'R&D \ufffd 1-a \ufffd' })
    expect(await app.invoke('clear_token', { key })).toEqual({ ok: true, value: null })
  })

  it('refuses a call without its key before touching anything', async () => {
    const answer = await app.invoke('save_token', { value: 'x' })
    expect(answer.ok).toBe(false)
    expect(String(answer.value)).toContain('key')
  })
})

describe('set_tray_frame', () => {
  const frame = (bytes: number): Uint8Array => new Uint8Array(bytes).fill(255)

  it.each<{ case: string; headers: Record<string, string>; body: Uint8Array; error: string }>([
    { case: 'a body one byte short', headers: { 'x-w': '40', 'x-h': '36' }, body: frame(5759), error: 'body is 5759 bytes, expected 5760' },
    { case: 'no headers', headers: {}, body: frame(5760), error: 'missing or invalid header x-w' },
    { case: 'no height', headers: { 'x-w': '40' }, body: frame(5760), error: 'missing or invalid header x-h' },
    { case: 'a negative width', headers: { 'x-w': '-40', 'x-h': '36' }, body: frame(5760), error: 'missing or invalid header x-w' },
    { case: 'a size beyond any body', headers: { 'x-w': '65536', 'x-h': '16384' }, body: frame(0), error: 'body is 0 bytes, expected 4294967296' },
  ])('answers the exact error for $case', async ({ headers, body, error }) => {
    expect(await app.invoke('set_tray_frame', {}, { headers, body })).toEqual({ ok: false, value: error })
  })

  it('wants raw bytes, not JSON arguments', async () => {
    const answer = await app.invoke('set_tray_frame', { frame: [0, 0, 0, 0] }, { headers: { 'x-w': '1', 'x-h': '1' } })
    expect(answer).toEqual({ ok: false, value: 'expected a raw RGBA body' })
  })

  it('hands a frame of the right length to the tray icon', async () => {
    const headers = { 'x-w': '40', 'x-h': '36' }
    expect(await app.invoke('set_tray_frame', {}, { headers, body: frame(5760) })).toEqual({ ok: true, value: null })
    const pixmaps = (await env.tray.properties()).IconPixmap as [number, number, string][]
    expect(pixmaps.map(([w, h]) => [w, h])).toContainEqual([40, 36])
  })
})

describe('the capability', () => {
  it.each([
    'plugin:window|set_position',
    'plugin:app|exit',
    'plugin:opener|open_path',
    'plugin:deep-link|register',
    'plugin:webview|create_webview_window',
  ])('refuses %s with the ACL text, and the application keeps running', async (command) => {
    expect(await app.invoke(command, {})).toEqual({ ok: false, value: `Command ${command} not allowed by ACL` })
    expect(app.running()).toBe(true)
  })

  it('lets a granted command through to its component', async () => {
    expect(await app.invoke('plugin:app|version', {})).toEqual({ ok: true, value: '1.0.0' })
  })

  it('sends a name outside the command table back as not found', async () => {
    expect(await app.invoke('no_such_command', {})).toEqual({ ok: false, value: 'Command no_such_command not found' })
  })
})

describe('the HTTP scope', () => {
  let probe: Server
  let connections = 0

  beforeAll(async () => {
    probe = createServer((_request, response) => response.end('reached'))
    probe.on('connection', () => connections++)
    await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', resolve))
  })

  afterAll(async () => {
    await new Promise<void>((resolve) => probe.close(() => resolve()))
  })

  const fetchArgs = (url: string) => ({ method: 'GET', url, headers: [], body: null })

  it('refuses a request outside the scope with its text, and nothing reaches the network', async () => {
    const refused = `http://127.0.0.1:${(probe.address() as AddressInfo).port}/probe`
    expect(await app.invoke('plugin:http|fetch', fetchArgs(refused))).toEqual({
      ok: false,
      value: `url not allowed on the configured scope: ${refused}`,
    })

    // The same component does reach the site meanwhile.
    const allowed = `${env.standIn.origin}/api/fenik/state`
    const started = await app.invoke('plugin:http|fetch', fetchArgs(allowed))
    expect(started.ok).toBe(true)
    const head = await app.invoke('plugin:http|fetch_send', { rid: started.value })
    expect(head).toMatchObject({ ok: true, value: { status: (await fetch(allowed)).status } })

    expect(connections).toBe(0)
  })
})
