// Native context menus, popped up in the calling window.

import { invoke } from './core'

export type MenuAction = (id: string) => void

export type MenuItem =
  | { id: string; text: string; enabled?: boolean; action?: MenuAction }
  | { text: string; items: MenuItem[]; enabled?: boolean }
  | { item: 'Separator' }

// The part of an item that crosses to the native side: no functions.
type WireItem =
  | { id: string; text: string; enabled: boolean }
  | { text: string; enabled: boolean; items: WireItem[] }
  | { item: 'Separator' }

export interface LogicalPosition {
  x: number
  y: number
}

function toWire(items: MenuItem[], actions: Map<string, MenuAction>): WireItem[] {
  return items.map((item): WireItem => {
    if ('item' in item) return { item: item.item }
    if ('items' in item) return { text: item.text, enabled: item.enabled ?? true, items: toWire(item.items, actions) }
    if (item.action) actions.set(item.id, item.action)
    return { id: item.id, text: item.text, enabled: item.enabled ?? true }
  })
}

export class Menu {
  readonly #rid: number
  // The actions stay in the page: the native side only learns the item ids.
  readonly #actions: Map<string, MenuAction>
  #closing: Promise<void> | undefined

  private constructor(rid: number, actions: Map<string, MenuAction>) {
    this.#rid = rid
    this.#actions = actions
  }

  static async new(items: MenuItem[]): Promise<Menu> {
    const actions = new Map<string, MenuAction>()
    const rid = await invoke<number>('plugin:menu|new', { items: toWire(items, actions) })
    return new Menu(rid, actions)
  }

  // Pops the menu up at `at` (logical pixels of the calling window) or, without
  // it, at the pointer. Resolves once the menu has closed, after the chosen
  // item's action has run; a menu closed meanwhile runs none.
  async popup(at?: LogicalPosition): Promise<void> {
    const chosen = await invoke<string | null>('plugin:menu|popup', { rid: this.#rid, at: at ?? null })
    if (chosen !== null && this.#closing === undefined) this.#actions.get(chosen)?.(chosen)
  }

  // Frees the native menu, closing it first when it is up; the object is
  // unusable afterwards. Closing again answers the first closing.
  close(): Promise<void> {
    this.#closing ??= invoke('plugin:resources|close', { rid: this.#rid }).then(() => undefined)
    return this.#closing
  }
}
