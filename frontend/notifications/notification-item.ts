// What `notifyNew` chooses to announce, and how it is told about the moment.

export type NotificationKind = 'find' | 'deadline' | 'award' | 'competitor' | 'level'

export interface NotificationItem {
  kind: NotificationKind
  // The handled id: announced at most once, ever.
  id: string
  title: string
  body: string
  // Finds only: the group whose card the popover brings into view.
  focusId?: string
}

export interface NotifyOptions {
  // Whose state this is: the signed-in user's id. Each account has its own
  // record of what it was told.
  account: string
  // The popover's pause flag.
  paused: boolean
  // The first state since the popover mounted: recorded, never shown.
  first: boolean
  // Aborted once the account whose state this is is no longer the one signed
  // in (its session ended, or another account's began): what is still queued
  // is dropped then, never shown for the next account.
  ended?: AbortSignal
}
