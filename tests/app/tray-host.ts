// The test's side of tests/gtk/tray_host.py, the stand-in for the desktop's
// tray (and, when asked, its notification service): commands go in as JSON
// lines, events and replies come back the same way.

import type { ChildProcess } from 'node:child_process'
import { createInterface } from 'node:readline'

export interface HostEvent {
  event: string
  [key: string]: unknown
}

// One entry of the tray menu as the host reads it over com.canonical.dbusmenu.
export interface TrayMenuItem {
  id: number
  // Absent for a separator.
  label?: string
  separator: boolean
  enabled: boolean
}

export interface TrayHost {
  // Everything the host reported, in order.
  readonly events: readonly HostEvent[]
  // Resolves with the first event from index `from` on that `match` accepts.
  waitForEvent: (match: (event: HostEvent) => boolean, options?: { from?: number; timeoutMs?: number }) => Promise<HostEvent>
  // One command; rejects with the host's error text.
  command: (request: Record<string, unknown>) => Promise<Record<string, unknown>>
  // The item's properties (Title, ToolTip, IconPixmap as [w, h, base64] ...).
  properties: () => Promise<Record<string, unknown>>
  menu: () => Promise<TrayMenuItem[]>
  clickMenuItem: (label: string) => Promise<void>
  // A left click on the icon at (x, y), in root coordinates.
  activate: (x?: number, y?: number) => Promise<void>
  // A right click at (x, y), after which the item shows its own menu there.
  contextMenu: (x?: number, y?: number) => Promise<void>
  // With the notification service: true holds the answers to the Notify
  // calls that follow (each reported as "notify_held" when it comes); false
  // answers those held, in the order they came, and the next ones at once.
  holdNotifications: (hold: boolean) => Promise<void>
}

const DEFAULT_WAIT_MS = 30_000

export function trayHostClient(child: ChildProcess, describeEnd: () => string): TrayHost {
  const events: HostEvent[] = []
  const waiters = new Set<() => void>()
  const replies: Record<string, unknown>[] = []
  let ended = false
  const wake = (): void => {
    for (const waiter of [...waiters]) waiter()
  }
  createInterface({ input: child.stdout! }).on('line', (line) => {
    let message: Record<string, unknown>
    try {
      message = JSON.parse(line) as Record<string, unknown>
    } catch {
      return
    }
    if ('reply' in message) replies.push(message)
    else if (typeof message.event === 'string') events.push(message as HostEvent)
    wake()
  })
  child.once('exit', () => {
    ended = true
    wake()
  })

  // Polls the condition whenever the host says something, until it holds.
  const until = <T>(check: () => T | undefined, timeoutMs: number, what: string): Promise<T> =>
    new Promise((resolve, reject) => {
      const attempt = (): void => {
        const value = check()
        if (value !== undefined) return finish(() => resolve(value))
        if (ended) finish(() => reject(new Error(`${what}: the tray host ended (${describeEnd()})`)))
      }
      const timer = setTimeout(() => finish(() => reject(new Error(`${what}: nothing after ${timeoutMs} ms`))), timeoutMs)
      const finish = (settle: () => void): void => {
        clearTimeout(timer)
        waiters.delete(attempt)
        settle()
      }
      waiters.add(attempt)
      attempt()
    })

  // One command at a time: the host answers in order.
  let queue: Promise<unknown> = Promise.resolve()
  const command = (request: Record<string, unknown>): Promise<Record<string, unknown>> => {
    const run = async (): Promise<Record<string, unknown>> => {
      child.stdin!.write(JSON.stringify(request) + '\n')
      const reply = await until(() => replies.shift(), DEFAULT_WAIT_MS, `tray host command ${String(request.cmd)}`)
      if (typeof reply.error === 'string') throw new Error(`tray host ${String(request.cmd)}: ${reply.error}`)
      return reply
    }
    const result = queue.then(run, run)
    queue = result.catch(() => undefined)
    return result
  }

  return {
    events,
    waitForEvent: (match, { from = 0, timeoutMs = DEFAULT_WAIT_MS } = {}) =>
      until(() => events.slice(from).find(match), timeoutMs, 'waiting for a tray host event'),
    command,
    properties: async () => (await command({ cmd: 'getall' })).props as Record<string, unknown>,
    menu: async () => {
      const { items } = (await command({ cmd: 'layout' })) as { items: { id: number; props: Record<string, unknown> }[] }
      return items.map(({ id, props }) => ({
        id,
        label: typeof props.label === 'string' ? props.label : undefined,
        separator: props.type === 'separator',
        // dbusmenu leaves out properties at their default (enabled: true).
        enabled: props.enabled !== false,
      }))
    },
    clickMenuItem: async (label) => {
      await command({ cmd: 'click', label })
    },
    activate: async (x = 700, y = 5) => {
      await command({ cmd: 'activate', x, y })
    },
    contextMenu: async (x = 700, y = 5) => {
      await command({ cmd: 'context_menu', x, y })
    },
    holdNotifications: async (hold) => {
      await command({ cmd: 'hold_notifications', hold })
    },
  }
}
