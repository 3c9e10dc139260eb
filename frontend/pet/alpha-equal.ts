// Whether two RGBA frames show the same picture to the menu bar, which draws
// the icon from its alpha alone.

export function alphaEqual(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  if (a.length !== b.length) return false
  for (let i = 3; i < a.length; i += 4) {
    if (a[i] !== b[i]) return false
  }
  return true
}
