// Renders a hook in a real React root inside the query cache given, so the
// library's observers run as they do in the page.

import { QueryClientProvider, type QueryClient } from '@tanstack/react-query'
import { act, type ReactNode } from 'react'
import { createRoot } from 'react-dom/client'

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true

export interface RenderedHook<P, T> {
  current: () => T
  rerender: (props: P) => Promise<void>
  unmount: () => Promise<void>
}

export async function renderHook<P, T>(client: QueryClient, hook: (props: P) => T, props: P): Promise<RenderedHook<P, T>> {
  let latest: T | undefined
  function Probe({ hookProps }: { hookProps: P }): ReactNode {
    latest = hook(hookProps)
    return null
  }
  const root = createRoot(document.createElement('div'))
  const render = (p: P) =>
    act(async () => {
      root.render(
        <QueryClientProvider client={client}>
          <Probe hookProps={p} />
        </QueryClientProvider>,
      )
    })
  await render(props)
  return {
    current: () => latest as T,
    rerender: render,
    unmount: () => act(async () => root.unmount()),
  }
}
