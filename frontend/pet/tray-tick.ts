// The payload of the shell's "tray:tick": the pointer and the tray icon's
// rectangle in the same desktop coordinates. A number that was not finite
// arrives as null in its place.

export interface TrayTick {
  cursor: readonly (number | null)[] | null
  tray: readonly (number | null)[] | null
}
