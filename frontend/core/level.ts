// The level curve: level n begins at 20 × (n − 1)² experience points.

export function levelStartXp(level: number): number {
  return 20 * (level - 1) ** 2
}

export function levelForXp(xp: number): number {
  return Math.floor(Math.sqrt(Math.max(0, xp) / 20)) + 1
}
