// The top of the page's component tree; the popover's interface mounts here.

export function App(): null {
  return null
}
