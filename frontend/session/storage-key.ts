// The one key under which the auth client keeps its session. It names the
// shell's session file too ("{key}.session"), so it must never change: a new
// key would sign every user out at the next start.
export const AUTH_STORAGE_KEY = 'ds-ewohf-hcibw-vcoi-pflmi'
