// The three tabs under the head, with their badges.

import type { ReactElement } from 'react'

export type Tab = 'finds' | 'rem' | 'me'

export interface TabBadge {
  count: number
  warn: boolean
}

export interface PopoverTabsProps {
  tab: Tab
  onTab: (tab: Tab) => void
  finds: number
  urgent: number
  snoozed: number
}

// Urgent deadlines before snoozes; nothing at all when there is neither.
export function remindersBadge(urgent: number, snoozed: number): TabBadge | null {
  if (urgent > 0) return { count: urgent, warn: true }
  if (snoozed > 0) return { count: snoozed, warn: false }
  return null
}

function Badge({ badge }: { badge: TabBadge | null }): ReactElement | null {
  if (!badge) return null
  return <span className={badge.warn ? 'count warn' : 'count'}>{badge.count}</span>
}

export function PopoverTabs({ tab, onTab, finds, urgent, snoozed }: PopoverTabsProps): ReactElement {
  const tabs: { id: Tab; label: string; badge: TabBadge | null }[] = [
    { id: 'finds', label: 'Finds', badge: finds > 0 ? { count: finds, warn: false } : null },
    { id: 'rem', label: 'Reminders', badge: remindersBadge(urgent, snoozed) },
    { id: 'me', label: 'Settings', badge: null },
  ]
  return (
    <div className="tabs" role="tablist">
      {tabs.map(({ id, label, badge }) => (
        <button key={id} type="button" role="tab" className="tab" aria-selected={tab === id} onClick={() => onTab(id)}>
          {label}
          <Badge badge={badge} />
        </button>
      ))}
    </div>
  )
}
