// The top of the page's component tree: a render error in the root itself
// shows the error panel instead of a blank window. What the root shows has
// boundaries of its own, so that the root's work for the tray goes on.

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
