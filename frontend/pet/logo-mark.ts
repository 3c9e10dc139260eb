// The maker's mark: a thick ring and a thick diagonal cross with rounded arms,
// side by side, as path texts in the mark's own units. The same texts feed the
// canvas (through Path2D) and the orb's SVG overlay.

export const logoBox = { x: 47, y: 185, width: 535, height: 261 } as const

export const logoCentre = {
  x: logoBox.x + logoBox.width / 2,
  y: logoBox.y + logoBox.height / 2,
} as const

// Both glyphs use the full height; their strokes are as thick as each other,
// about a quarter of the height, which keeps them legible at tray size.
const THICKNESS = 63
const TOP = logoBox.y
const BOTTOM = logoBox.y + logoBox.height

const RING = { cx: 179.5, cy: logoCentre.y, outer: logoBox.height / 2, inner: logoBox.height / 2 - THICKNESS }
const CROSS = { left: 334, right: 582 }

function n(value: number): string {
  return String(Math.round(value * 100) / 100)
}

function circle(cx: number, cy: number, r: number): string {
  return `M${n(cx + r)} ${n(cy)}A${n(r)} ${n(r)} 0 1 0 ${n(cx - r)} ${n(cy)}A${n(r)} ${n(r)} 0 1 0 ${n(cx + r)} ${n(cy)}Z`
}

// A bar of the given thickness from (ax, ay) to (bx, by) with round ends.
// Every capsule is wound the same way, so the non-zero rule fills their union.
function capsule(ax: number, ay: number, bx: number, by: number, thickness: number): string {
  const r = thickness / 2
  const length = Math.hypot(bx - ax, by - ay)
  const nx = (-(by - ay) / length) * r
  const ny = ((bx - ax) / length) * r
  const arc = `A${n(r)} ${n(r)} 0 0 0 `
  return (
    `M${n(ax + nx)} ${n(ay + ny)}L${n(bx + nx)} ${n(by + ny)}` +
    `${arc}${n(bx - nx)} ${n(by - ny)}L${n(ax - nx)} ${n(ay - ny)}` +
    `${arc}${n(ax + nx)} ${n(ay + ny)}Z`
  )
}

// Outline and hole in one shape: fill with the even-odd rule.
export const logoRing: string = circle(RING.cx, RING.cy, RING.outer) + circle(RING.cx, RING.cy, RING.inner)

// Two crossing arms: fill with the non-zero rule.
export const logoCross: string = (() => {
  const r = THICKNESS / 2
  const x0 = CROSS.left + r
  const x1 = CROSS.right - r
  const y0 = TOP + r
  const y1 = BOTTOM - r
  return capsule(x0, y0, x1, y1, THICKNESS) + capsule(x1, y0, x0, y1, THICKNESS)
})()
