import { act } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ErrorBoundary } from '../../../frontend/popover/error-boundary'
import '../render-hook'

let container: HTMLDivElement
let root: Root
let logged: string[]

beforeEach(() => {
  container = document.createElement('div')
  root = createRoot(container)
  logged = []
  vi.spyOn(console, 'log').mockImplementation((_tag: unknown, line: unknown) => void logged.push(String(line)))
  // React reports caught errors on the console as well.
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
})

afterEach(async () => {
  await act(async () => root.unmount())
  vi.restoreAllMocks()
})

let failures = 0
function Fragile(): string {
  if (failures > 0) {
    failures -= 1
    // Some libraries throw plain texts.
    throw 'the orb lost its context'
  }
  return 'popover content'
}

function Broken(): string {
  throw new Error('state is undefined')
}

describe('ErrorBoundary', () => {
  it('shows a thrown text in the error panel and logs it', async () => {
    failures = Infinity
    await act(async () =>
      root.render(
        <ErrorBoundary>
          <Fragile />
        </ErrorBoundary>,
      ),
    )
    expect(container.querySelector('section.popover[role="dialog"]')).not.toBeNull()
    expect(container.querySelector('.empty')?.textContent).toBe('Something broke in the window.the orb lost its contextTry again')
    expect(logged).toContain('render error: the orb lost its context')
  })

  it('logs an error with its stack and shows its message', async () => {
    await act(async () =>
      root.render(
        <ErrorBoundary>
          <Broken />
        </ErrorBoundary>,
      ),
    )
    expect(container.textContent).toContain('state is undefined')
    const line = logged.find((l) => l.startsWith('render error: '))
    expect(line).toMatch(/^render error: Error: state is undefined\n\s+at /)
  })

  // JavaScriptCore writes the frames alone into a stack; V8 puts the name and
  // the message first.
  it.each([
    {
      engine: 'JavaScriptCore',
      name: 'TypeError',
      message: 'x is not a function',
      stack: 'Broken@app://localhost/index.js:1:20\n@app://localhost/index.js:9:3',
      line: 'render error: TypeError: x is not a function\nBroken@app://localhost/index.js:1:20\n@app://localhost/index.js:9:3',
    },
    {
      engine: 'V8',
      name: 'TypeError',
      message: 'x is not a function',
      stack: 'TypeError: x is not a function\n    at Broken (index.js:1:20)',
      line: 'render error: TypeError: x is not a function\n    at Broken (index.js:1:20)',
    },
    {
      engine: 'JavaScriptCore, an error without a message',
      name: 'RangeError',
      message: '',
      stack: '@app://localhost/index.js:1:20',
      line: 'render error: RangeError\n@app://localhost/index.js:1:20',
    },
    {
      engine: 'neither: an error without a stack',
      name: 'Error',
      message: 'state is undefined',
      stack: '',
      line: 'render error: Error: state is undefined',
    },
  ])('logs the name and the message once with a stack from $engine', async ({ name, message, stack, line }) => {
    function Thrower(): string {
      const error = new Error(message)
      error.name = name
      error.stack = stack
      throw error
    }
    await act(async () =>
      root.render(
        <ErrorBoundary>
          <Thrower />
        </ErrorBoundary>,
      ),
    )
    expect(logged.filter((l) => l.startsWith('render error: '))).toEqual([line])
  })

  it('tells of each error and of "Try again", and keeps what it is given for a broken tree beside the panel', async () => {
    failures = 2
    const onError = vi.fn()
    const onRetry = vi.fn()
    await act(async () =>
      root.render(
        <ErrorBoundary onError={onError} onRetry={onRetry} whileBroken={<i id="still-here" />}>
          <Fragile />
        </ErrorBoundary>,
      ),
    )
    expect(onError).toHaveBeenCalledExactlyOnceWith('the orb lost its context')
    expect(container.querySelector('#still-here')).not.toBeNull()
    expect(onRetry).not.toHaveBeenCalled()
    failures = 0
    const retry = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Try again')!
    await act(async () => retry.click())
    expect(onRetry).toHaveBeenCalledOnce()
    expect(container.textContent).toBe('popover content')
    expect(container.querySelector('#still-here')).toBeNull()
  })

  it('renders the children afresh after "Try again" when the failure has passed', async () => {
    // Twice: React renders a failed tree once more before it gives up on it.
    failures = 2
    await act(async () =>
      root.render(
        <ErrorBoundary>
          <Fragile />
        </ErrorBoundary>,
      ),
    )
    expect(container.textContent).toContain('Something broke in the window.')
    failures = 0
    const retry = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Try again')!
    await act(async () => retry.click())
    expect(container.textContent).toBe('popover content')
  })
})
