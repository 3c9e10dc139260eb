// Catches a render error anywhere below it and shows it in place of what it
// guards, with a way to try again. What must go on whatever the guarded part
// does (the tray's items, the menu-bar pet) lives above a boundary, never
// below one.

import { describeError } from '@platform/core'
import { Component, type ErrorInfo, type ReactNode } from 'react'
import { appLog } from '../core/log'

export interface ErrorBoundaryProps {
  children?: ReactNode
  // Told of every error caught, after it was logged.
  onError?: (error: unknown) => void
  // Told when "Try again" renders the children afresh.
  onRetry?: () => void
  // Rendered beside the error panel while it shows: what keeps working then.
  whileBroken?: ReactNode
  // What the children are drawn from: when it changes, the children are
  // rendered afresh, as at "Try again", since what broke them may be gone.
  resetKey?: unknown
}

interface ErrorBoundaryState {
  err: string | null
  // The `resetKey` the state was last derived for.
  resetKey: unknown
}

// The first line V8 writes into a stack, and what an error reads as.
function headOf(error: Error): string {
  return error.message === '' ? error.name : `${error.name}: ${error.message}`
}

// JavaScriptCore's stack holds the frames only, V8's starts with the error's
// name and message: the log line carries both in either engine.
function traceOf(error: unknown): string {
  if (!(error instanceof Error)) return describeError(error)
  const head = headOf(error)
  const stack = error.stack ?? ''
  if (stack === '') return head
  return stack.startsWith(head) ? stack : `${head}\n${stack}`
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { err: null, resetKey: this.props.resetKey }

  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: ErrorBoundaryState): Partial<ErrorBoundaryState> | null {
    return Object.is(props.resetKey, state.resetKey) ? null : { err: null, resetKey: props.resetKey }
  }

  static getDerivedStateFromError(error: unknown): Partial<ErrorBoundaryState> {
    return { err: describeError(error) }
  }

  override componentDidCatch(error: unknown, _info: ErrorInfo): void {
    appLog(`render error: ${traceOf(error)}`)
    this.props.onError?.(error)
  }

  private readonly retry = (): void => {
    this.setState({ err: null })
    this.props.onRetry?.()
  }

  override render(): ReactNode {
    const { err } = this.state
    if (err === null) return this.props.children
    return (
      <>
        <section className="popover" role="dialog" aria-label="Zolva Fenik">
          <div className="panel">
            <div className="empty vcenter">
              <p>
                <b>Something broke in the window.</b>
                <br />
                {err}
              </p>
              <button type="button" className="btn" style={{ marginTop: 10 }} onClick={this.retry}>
                Try again
              </button>
            </div>
          </div>
        </section>
        {this.props.whileBroken}
      </>
    )
  }
}
