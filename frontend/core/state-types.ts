// The state document of the maker's API and the bodies of its write calls, as
// the page sees them after normalisation: every field listed here is present.
// Field names are the wire names.

export type EventKind = 'find' | 'award' | 'competitor'
export type Decision = 'take' | 'pass' | 'snooze'

export interface QuietHours {
  start: string
  end: string
}

export interface ProfileSettings {
  max_per_day: number
  min_fit: number
  awards: boolean
  competitors: boolean
  reminder_days: number
  quiet_hours: QuietHours
  sound?: unknown
  badge?: unknown
  [field: string]: unknown
}

export interface Profile {
  user_id: string
  name: string | null
  company: string | null
  locale: string
  markets: string[]
  codes: string[]
  xp: number
  level: number
  next_level_xp: number
  settings: ProfileSettings
  device: unknown
  last_seen_at: string | null
  last_run_at: string | null
  state_version?: unknown
  [field: string]: unknown
}

// Never normalised: whatever the server sent, so every field may be missing.
export interface Tender {
  id?: string | number
  title?: string
  buyer?: string
  country?: string
  value?: number
  currency?: string
  url?: string
  deadline?: string
  bidders?: number
  winner?: string
  [field: string]: unknown
}

export interface TenderEvent {
  id: string
  // Kinds this page does not know stay as sent; nothing shows them.
  kind: EventKind | (string & {})
  title: string
  fit: number | null
  why: string | null
  created_at: string
  expires_at: string | null
  seen_at: string | null
  decision: Decision | null
  decided_at: string | null
  snoozed_until: string | null
  snooze_count: number
  tender: Tender | null
  payload: Record<string, unknown>
  [field: string]: unknown
}

export interface Reminder {
  id: string
  due_at: string
  kind: string
  title: string
  payload: Record<string, unknown>
  created_at: string
  acked_at: string | null
  tender: Tender | null
  [field: string]: unknown
}

export interface Stats {
  pending: number
  taken: number
  passed: number
  snoozed: number
}

export interface TenderState {
  profile: Profile
  events: TenderEvent[]
  reminders: Reminder[]
  stats: Stats
  generated_at: string
}

export interface DecisionRequest {
  decision: Decision
  // Whole hours, 1 to 336; sent with a snooze only.
  snooze_hours?: number
}

export interface DecisionResponse {
  // Null when the answer carried none with usable experience points: the
  // cached profile then stays as it is.
  profile: Profile | null
  [field: string]: unknown
}

export interface RunResult {
  // How many new finds the run made.
  find?: number
  [field: string]: unknown
}

export interface DeviceInfo {
  platform: 'macos'
  app_version: string
  os_version: string
  device_id: string
  locale: string
  push_token: null
}
