// The Reminders tab: the open deadline reminders, soonest first, with "Got it"
// on the urgent ones; then the finds snoozed on this machine, each with the
// time it comes back. In the panel that scrolls them (the list's parent); a
// long list renders only the rows in or near the view (see use-row-window.ts),
// and always the row holding the keyboard focus, so that it keeps it.

import { useMemo, useState, type FocusEvent, type ReactElement } from 'react'
import { countdown } from '../core/time-format'
import type { ReminderItem } from '../core/view-model'
import type { SnoozeEntry } from '../notifications'
import { backLabel } from './back-label'
import { FlagImage } from './flag-image'
import { BellIcon, OpenExternalIcon } from './icons'
import { openExternal } from './open-external'
import './reminders.css'
import './round-button.css'
import { useRowWindow } from './use-row-window'
import { windowedRows } from './windowed-rows'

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

// A reminder and a snoozed find may share an id: their rows' keys never do.
const reminderKey = (item: ReminderItem): string => `r:${item.id}`
const snoozeKey = (entry: SnoozeEntry): string => `s:${entry.id}`

function rowKeyOf(target: EventTarget | null): string | null {
  return target instanceof Element ? (target.closest('[data-row]')?.getAttribute('data-row') ?? null) : null
}

function ReminderRow({ item, onAck }: { item: ReminderItem; onAck: (item: ReminderItem) => void }): ReactElement {
  return (
    <div className={item.urgent ? 'rem urgent' : 'rem'} data-row={reminderKey(item)}>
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
    <div className="rem snoozed" data-row={snoozeKey(entry)}>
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
  const [keyboard, setKeyboard] = useState<string | null>(null)
  const keys = useMemo(() => [...items.map(reminderKey), ...snoozed.map(snoozeKey)], [items, snoozed])
  const rowWindow = useRowWindow(keys, keyboard === null ? [] : [keyboard])
  const { listRef } = rowWindow
  if (keys.length === 0) return <EmptyReminders />

  const onFocus = (event: FocusEvent): void => setKeyboard(rowKeyOf(event.target))
  const onBlur = (event: FocusEvent): void => {
    if (!listRef.current?.contains(event.relatedTarget as Node | null)) setKeyboard(null)
  }

  // Row keys begin with a letter.
  const rows = windowedRows(rowWindow, keys.length, (i) => {
    const item = items[i]
    const entry = snoozed[i - items.length] as SnoozeEntry
    return item ? <ReminderRow key={reminderKey(item)} item={item} onAck={onAck} /> : <SnoozedRow key={snoozeKey(entry)} entry={entry} />
  })

  return (
    <div ref={listRef} className="rem-list" onFocus={onFocus} onBlur={onBlur}>
      {rows}
    </div>
  )
}
