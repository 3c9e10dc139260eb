// Web storage doubles: a working one in memory, one whose every method throws,
// and a way to make the `localStorage` property itself throw.

import { vi } from 'vitest'

export class MemoryStorage implements Storage {
  #items = new Map<string, string>()
  refuseWrites = false

  get length(): number {
    return this.#items.size
  }
  key(index: number): string | null {
    return [...this.#items.keys()][index] ?? null
  }
  getItem(key: string): string | null {
    return this.#items.get(key) ?? null
  }
  setItem(key: string, value: string): void {
    if (this.refuseWrites) throw new DOMException('quota exceeded', 'QuotaExceededError')
    this.#items.set(key, String(value))
  }
  removeItem(key: string): void {
    this.#items.delete(key)
  }
  clear(): void {
    this.#items.clear()
  }
}

function refuse(): never {
  throw new DOMException('storage is disabled', 'SecurityError')
}

export class ThrowingStorage implements Storage {
  get length(): number {
    return refuse()
  }
  key = refuse
  getItem = refuse
  setItem = refuse
  removeItem = refuse
  clear = refuse
}

export function useStorage(storage: Storage | 'throwing property'): void {
  vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
    if (storage === 'throwing property') refuse()
    return storage
  })
}
