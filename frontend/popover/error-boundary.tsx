// Catches a render error anywhere below it and shows it in place of the whole
// tree, with a way to try again.

import { describeError } from '@platform/core'
import { Component, type ErrorInfo, type ReactNode } from 'react'
import { appLog } from '../core/log'

export interface ErrorBoundaryProps {
  children?: ReactNode
}

interface ErrorBoundaryState {
  err: string | null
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
  override state: ErrorBoundaryState = { err: null }

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { err: describeError(error) }
  }

  override componentDidCatch(error: unknown, _info: ErrorInfo): void {
    appLog(`render error: ${traceOf(error)}`)
  }

  override render(): ReactNode {
    const { err } = this.state
    if (err === null) return this.props.children
    return (
      <section className="popover" role="dialog" aria-label="Zolva Fenik">
        <div className="panel">
          <div className="empty vcenter">
            <p>
              <b>Something broke in the window.</b>
              <br />
              {err}
            </p>
            <button type="button" className="btn" style={{ marginTop: 10 }} onClick={() => this.setState({ err: null })}>
              Try again
            </button>
          </div>
        </div>
      </section>
    )
  }
}
