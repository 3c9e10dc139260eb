// Renders a component into a real React root on the test document.

import { act, type ReactElement } from 'react'
import { createRoot, type Root } from 'react-dom/client'

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true

export interface Mounted {
  container: HTMLElement
  render: (element: ReactElement) => void
  unmount: () => void
}

// Without an element the root starts empty, for a test to render into.
export function mount(element?: ReactElement): Mounted {
  const container = document.createElement('div')
  document.body.append(container)
  const root: Root = createRoot(container)
  const render = (next: ReactElement): void => act(() => root.render(next))
  if (element) render(element)
  return {
    container,
    render,
    unmount: () => {
      act(() => root.unmount())
      container.remove()
    },
  }
}

export function click(element: Element | null | undefined): void {
  if (!element) throw new Error('nothing to click')
  act(() => (element as HTMLElement).click())
}

export function byText(root: ParentNode, selector: string, text: string): HTMLElement {
  const found = [...root.querySelectorAll<HTMLElement>(selector)].find((e) => e.textContent === text)
  if (!found) throw new Error(`no ${selector} reading "${text}"`)
  return found
}
