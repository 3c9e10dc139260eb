// The Reminders tab: the open deadline reminders, soonest first, with "Got it"
// on the urgent ones; then the finds snoozed on this machine, each with the
// time it comes back.

import type { ReactElement } from 'react'
import { countdown } from '../core/time-format'
import type { ReminderItem } from '../core/view-model'
import type { SnoozeEntry } from '../notifications'
import { backLabel } from './back-label'
import { FlagImage } from './flag-image'
import { BellIcon, OpenExternalIcon } from './icons'
import { openExternal } from './open-external'
import './reminders.css'
import './round-button.css'

export interface RemindersListProps {
  items: readonly ReminderItem[]
  snoozed: readonly SnoozeEntry[]
  onAck: (item: ReminderItem) => void
}

function EmptyReminders(): ReactElement {
  return (
    <div className="empty vcenter">
      <BellIcon size={30} strokeWidth={1.25} className="empty-ic" />
      <p>
        <b>No reminders yet.</b>
        <br />
        Take a tender and its deadline lands here. Snoozed finds wait here too.
      </p>
    </div>
  )
}

function ReminderRow({ item, onAck }: { item: ReminderItem; onAck: (item: ReminderItem) => void }): ReactElement {
  return (
    <div className={item.urgent ? 'rem urgent' : 'rem'}>
      <div className="rem-when">
        {item.big}
        <small>{item.small}</small>
      </div>
      <div className="rem-b">
        <div className="rem-t">{item.title}</div>
        <div className="rem-s" title={item.ref}>
          {item.ref}
        </div>
      </div>
      {item.urgent && (
        <button type="button" className="btn" onClick={() => onAck(item)}>
          Got it
        </button>
      )}
    </div>
  )
}

function SnoozedRow({ entry }: { entry: SnoozeEntry }): ReactElement {
  return (
    <div className="rem snoozed">
      <div className="rem-when">
        {countdown(entry.until).big}
        <small>snoozed</small>
      </div>
      <div className="rem-b">
        <div className="rem-t">
          <FlagImage cc={entry.country} /> {backLabel(entry.until)}
        </div>
        <div className="rem-s" title={entry.title}>
          {entry.title}
        </div>
      </div>
      {entry.url && (
        <button
          type="button"
          className="rb"
          title="Open in Zolva"
          aria-label="Open in Zolva"
          onClick={() => void openExternal(entry.url)}
        >
          <OpenExternalIcon size={15} />
        </button>
      )}
    </div>
  )
}

export function RemindersList({ items, snoozed, onAck }: RemindersListProps): ReactElement {
  if (items.length === 0 && snoozed.length === 0) return <EmptyReminders />
  return (
    <>
      {items.map((item) => (
        <ReminderRow key={item.id} item={item} onAck={onAck} />
      ))}
      {snoozed.map((entry) => (
        <SnoozedRow key={entry.id} entry={entry} />
      ))}
    </>
  )
}
