// The top of the page's component tree: a render error anywhere below shows
// the error panel instead of a blank window.

import type { ReactElement } from 'react'
import { ErrorBoundary } from './popover/error-boundary'
import { Root } from './popover/root'

export function App(): ReactElement {
  return (
    <ErrorBoundary>
      <Root />
    </ErrorBoundary>
  )
}
