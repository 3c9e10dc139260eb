import { afterEach, describe, expect, it } from 'vitest'
import { fetch as shellFetch } from '@platform/http'
import { installFakeShell, removeFakeShell, settle, type CommandHandler } from './fake-shell'

afterEach(() => {
  removeFakeShell()
})

const b64 = (text: string): string => btoa(String.fromCharCode(...new TextEncoder().encode(text)))

interface Head {
  status: number
  statusText: string
  headers: [string, string][]
}

function httpShell(head: Head, chunks: string[], extra: Record<string, CommandHandler> = {}) {
  const remaining = [...chunks]
  return installFakeShell({
    'plugin:http|fetch': () => 5,
    'plugin:http|fetch_send': () => head,
    'plugin:http|fetch_read_body': () => {
      const data = remaining.shift() ?? ''
      return { data: b64(data), done: remaining.length === 0 }
    },
    'plugin:http|fetch_cancel_body': () => null,
    'plugin:http|fetch_cancel': () => null,
    ...extra,
  })
}

describe('fetch through the HTTP component', () => {
  it('sends the request and builds a response from the head and the body chunks', async () => {
    const shell = httpShell(
      { status: 200, statusText: 'OK', headers: [['etag', 'W/"1"'], ['content-type', 'application/json']] },
      ['{"a":', '1}'],
    )
    const response = await shellFetch('https://zolva.example/api/fenik/state', {
      method: 'post',
      headers: { Authorization: 'Bearer t', 'Content-Type': 'application/json' },
      body: '{"ids":["é"]}',
    })
    expect(shell.calls[0]!.json).toEqual({
      method: 'POST',
      url: 'https://zolva.example/api/fenik/state',
      headers: [['authorization', 'Bearer t'], ['content-type', 'application/json']],
      body: b64('{"ids":["é"]}'),
    })
    expect(shell.calls[1]!.json).toEqual({ rid: 5 })
    expect(response.status).toBe(200)
    expect(response.statusText).toBe('OK')
    expect(response.headers.get('ETag')).toBe('W/"1"')
    expect(await response.json()).toEqual({ a: 1 })
    expect(shell.namesCalled().filter((n) => n === 'plugin:http|fetch_read_body')).toHaveLength(2)
  })

  it('sends no body for a GET and the implied content type for a text body', async () => {
    const shell = httpShell({ status: 200, statusText: 'OK', headers: [] }, [''])
    await shellFetch('https://zolva.example/a')
    expect(shell.calls[0]!.json).toMatchObject({ method: 'GET', headers: [], body: null })
    await shellFetch('https://zolva.example/b', { method: 'PUT', body: 'plain' })
    expect(shell.calls.find((c, i) => i > 0 && c.command === 'plugin:http|fetch')!.json).toMatchObject({
      headers: [['content-type', 'text/plain;charset=UTF-8']],
      body: b64('plain'),
    })
  })

  it.each([204, 304])('answers %i without a body and releases it', async (status) => {
    const shell = httpShell({ status, statusText: '', headers: [] }, [])
    const response = await shellFetch('https://zolva.example/state')
    expect(response.status).toBe(status)
    expect(response.body).toBeNull()
    expect(shell.namesCalled()).toContain('plugin:http|fetch_cancel_body')
    expect(shell.namesCalled()).not.toContain('plugin:http|fetch_read_body')
  })

  it('releases the body when the page cancels reading it', async () => {
    const shell = httpShell({ status: 200, statusText: 'OK', headers: [] }, ['a', 'b', 'c'])
    const response = await shellFetch('https://zolva.example/big')
    await response.body!.cancel()
    await settle()
    expect(shell.namesCalled()).toContain('plugin:http|fetch_cancel_body')
  })

  it('rejects with the component refusal', async () => {
    installFakeShell({
      'plugin:http|fetch': () => {
        throw 'url not allowed on the configured scope: https://evil.test/'
      },
    })
    await expect(shellFetch('https://evil.test/')).rejects.toBe('url not allowed on the configured scope: https://evil.test/')
  })

  it('cancels the request when the signal aborts while it is sent', async () => {
    const controller = new AbortController()
    let release: () => void = () => undefined
    const shell = httpShell({ status: 200, statusText: 'OK', headers: [] }, [''], {
      'plugin:http|fetch_send': () =>
        new Promise((_resolve, reject) => {
          release = () => reject('request cancelled')
        }),
      'plugin:http|fetch_cancel': () => {
        release()
        return null
      },
    })
    const pending = shellFetch('https://zolva.example/slow', { signal: controller.signal })
    await settle()
    controller.abort()
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' })
    expect(shell.calls.find((c) => c.command === 'plugin:http|fetch_cancel')?.json).toEqual({ rid: 5 })
  })

  it('sends nothing when the signal has already aborted', async () => {
    const shell = httpShell({ status: 200, statusText: 'OK', headers: [] }, [''])
    await expect(shellFetch('https://zolva.example/', { signal: AbortSignal.abort() })).rejects.toMatchObject({ name: 'AbortError' })
    expect(shell.calls).toHaveLength(0)
  })
})
