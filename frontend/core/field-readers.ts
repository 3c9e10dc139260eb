// Readers for the loosely typed fields of the maker's state document. Each
// answers the field's value when it makes sense for its kind, and null when
// the field is absent or holds nothing usable (an object where a text belongs,
// an infinite number, a negative amount), so that callers apply their own
// default and the page never shows "[object Object]" or "Level -3".

// A text field: a string that is not empty.
export function textField(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

// An identifier: a text, or a number the server sent for one.
export function idField(value: unknown): string | null {
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : null
  return textField(value)
}

// A number, or a text that reads as one ("85"); finite only. Other types
// (true, [], {}) are not numbers, whatever number conversion would make of them.
export function numberField(value: unknown): number | null {
  let n: number
  if (typeof value === 'number') n = value
  else if (typeof value === 'string' && value.trim() !== '') n = Number(value)
  else return null
  return Number.isFinite(n) ? n : null
}

// Amounts of money and experience points: not negative, and no larger than a
// number holds exactly (a 300-digit figure is no amount).
export function amountField(value: unknown): number | null {
  const n = numberField(value)
  return n !== null && n >= 0 && n <= Number.MAX_SAFE_INTEGER ? n : null
}

// How many of something: a whole amount.
export function countField(value: unknown): number | null {
  const n = amountField(value)
  return n !== null && Number.isInteger(n) ? n : null
}
