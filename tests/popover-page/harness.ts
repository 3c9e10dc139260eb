// What the components' test page offers the end-to-end tests on `window`.

export interface PopoverHarness {
  // Each decision handed over by a card, as "take ev-1", "pass ev-1 Other"
  // or "snooze ev-1 In 1 hour", in order.
  decisions: string[]
  // Links the page was asked to open.
  opened: string[]
  // What the pet was asked to say.
  spoken: string[]
}

declare global {
  interface Window {
    popoverHarness: PopoverHarness
  }
}
