// The faces the pet can show. "bars" is the menu-bar icon's own blinking face;
// the moods never ask for it.

export type Face = 'idle' | 'bars' | 'happy' | 'worried' | 'sleep'

export const faces: readonly Face[] = ['idle', 'bars', 'happy', 'worried', 'sleep']
