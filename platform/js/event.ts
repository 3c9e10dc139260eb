// Events from the native side. The shell calls the bridge's `dispatch` with an
// event name and its payload (already parsed); every handler registered here
// for that exact name receives it.

import { platformBridge } from './bridge'
import { invoke } from './core'

export interface PlatformEvent<T> {
  event: string
  payload: T
}
export type EventHandler<T> = (event: PlatformEvent<T>) => void
export type UnlistenFn = () => void

const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/

const handlers = new Map<string, Set<EventHandler<unknown>>>()

function deliver(event: string, payload: unknown): void {
  const registered = handlers.get(event)
  if (!registered) return
  for (const handler of [...registered]) {
    try {
      handler({ event, payload })
    } catch (err) {
      // One failing handler must not starve the others; the page's error
      // hooks still see the failure.
      setTimeout(() => {
        throw err
      })
    }
  }
}

function attachDelivery(): void {
  const bridge = platformBridge()
  if (bridge && bridge.dispatch !== deliver) bridge.dispatch = deliver
}

function remove(event: string, handler: EventHandler<unknown>): void {
  const registered = handlers.get(event)
  if (!registered) return
  registered.delete(handler)
  if (registered.size === 0) handlers.delete(event)
}

// Registers `handler` for `event`, then asks the native side to deliver it
// (the permission check decides whether this page may listen). Resolves with
// the function that removes the handler again; rejects, with nothing left
// registered, when the native side refuses.
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  if (!EVENT_NAME.test(event)) throw `invalid event name: ${JSON.stringify(event)}`
  attachDelivery()

  // A wrapper per call, so that listening twice with one function gives two
  // independent registrations.
  const entry: EventHandler<unknown> = (e) => handler(e as PlatformEvent<T>)
  let registered = handlers.get(event)
  if (!registered) handlers.set(event, (registered = new Set()))
  // Registered before the call: the native side may deliver before it answers.
  registered.add(entry)

  try {
    await invoke('plugin:event|listen', { event })
  } catch (err) {
    remove(event, entry)
    throw err
  }

  let active = true
  return () => {
    if (!active) return
    active = false
    remove(event, entry)
    // The handler is gone whatever the answer; nothing is left to undo.
    invoke('plugin:event|unlisten', { event }).catch(() => undefined)
  }
}
