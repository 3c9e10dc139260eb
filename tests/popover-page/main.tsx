// A test page for the popover's find cards, Reminders tab and Settings tab,
// not shipped: each in a panel of the popover inside a frame of the window's
// width, with handlers that record what the components hand over.
// "?only=cards", "reminders", "settings" or "empty" shows one section.

import '../../frontend/core/theme.css'
import '../../frontend/core/base.css'
import '../../frontend/popover/popover.css'
import './page.css'
import { useState, type ReactElement, type ReactNode } from 'react'
import { createRoot } from 'react-dom/client'
import { normaliseState } from '../../frontend/core/normalise-state'
import type { Prefs } from '../../frontend/core/prefs'
import type { FindGroup, ReminderItem } from '../../frontend/core/view-model'
import type { AutostartControl, SnoozeEntry } from '../../frontend/notifications'
import { FindCard } from '../../frontend/popover/find-card'
import { RemindersList } from '../../frontend/popover/reminders-list'
import { SettingsPanel } from '../../frontend/popover/settings-panel'
import { findGroup } from '../web/popover/find-group'
import './harness'

const harness = { decisions: [] as string[], opened: [] as string[], spoken: [] as string[] }
window.popoverHarness = harness
window.open = (url?: string | URL) => {
  harness.opened.push(String(url))
  return null
}

const HOUR = 3_600_000
const now = Date.now()

const finds: FindGroup[] = [
  findGroup('ev-1', {
    title: 'Road maintenance and winter service for the Riga region, 2027 to 2029',
    meta: 'Riga City Council',
    country: 'LV',
    countryName: 'Latvia',
    value: '€1,250,000',
    fit: 82,
    why: ['2 lots', 'Road works'],
    deadline: new Date(now + 20 * 24 * HOUR).toISOString(),
  }),
  findGroup('ev-2', {
    title: 'School meals for Tartu schools',
    country: 'EE',
    countryName: 'Estonia',
    ago: '1d ago',
    fit: 41,
  }),
  // Its deadline is too close for a snooze three days before it: the handler
  // below refuses that one, as the main popover does.
  findGroup('ev-3', {
    title: 'Street lighting upgrade',
    country: 'XQ',
    value: '€80,000',
    fit: 12,
    deadline: new Date(now + 3 * 24 * HOUR).toISOString(),
  }),
]

function Cards(): ReactElement {
  const [listed, setListed] = useState(finds)
  const decided = (text: string, id: string): void => {
    harness.decisions.push(text)
    setListed((groups) => groups.filter((g) => g.id !== id))
  }
  return (
    <>
      {listed.map((find) => (
        <FindCard
          key={find.id}
          find={find}
          focused={find.id === 'ev-2'}
          onTake={(g) => decided(`take ${g.id}`, g.id)}
          onPass={(g, reason) => decided(`pass ${g.id} ${reason}`, g.id)}
          onSnooze={(g, option) => {
            if (option === '3 days before deadline' && g.id === 'ev-3') {
              harness.decisions.push(`refused ${g.id} ${option}`)
              return false
            }
            decided(`snooze ${g.id} ${option}`, g.id)
            return true
          }}
        />
      ))}
    </>
  )
}

const reminders: ReminderItem[] = [
  {
    id: 'r1',
    big: '5h',
    small: 'left',
    title: 'Submission deadline',
    ref: 'Road maintenance and winter service for the Riga region, 2027 to 2029',
    urgent: true,
    dueMs: now + 5 * HOUR,
    url: null,
  },
  {
    id: 'r2',
    big: '4d',
    small: '2h left',
    title: 'Submission deadline',
    ref: 'School meals for Tartu schools',
    urgent: false,
    dueMs: now + 98 * HOUR,
    url: null,
  },
]

const snoozes: SnoozeEntry[] = [
  { id: 'ev-7', title: 'Bridge inspection, Daugavpils', url: 'https://zolva.example/t/ev-7', country: 'LV', until: new Date(now + 26 * HOUR).toISOString() },
  { id: 'ev-8', title: 'Harbour dredging', url: '', country: 'EE', until: new Date(now + 50 * HOUR).toISOString() },
]

function Reminders({ empty }: { empty: boolean }): ReactElement {
  const [items, setItems] = useState(empty ? [] : reminders)
  return (
    <RemindersList
      items={items}
      snoozed={empty ? [] : snoozes}
      onAck={(item) => {
        harness.decisions.push(`ack ${item.id}`)
        setItems((list) => list.filter((i) => i.id !== item.id))
      }}
    />
  )
}

const state = normaliseState({
  profile: {
    company: 'Baltic Roads SIA',
    locale: 'lv',
    markets: ['LV', 'EE', 'LT'],
    codes: ['45233141', '45316110'],
  },
  stats: { taken: 4, passed: 3 },
})

function Settings(): ReactElement {
  const [prefs, setPrefsState] = useState<Prefs>({ notifyMode: 'fit', quietEnabled: true })
  const [loginOn, setLoginOn] = useState(false)
  const autostart: AutostartControl = { enabled: loginOn, set: setLoginOn }
  return (
    <SettingsPanel
      state={state}
      prefs={prefs}
      setPrefs={(patch) => setPrefsState((p) => ({ ...p, ...patch }))}
      speak={(text) => harness.spoken.push(text)}
      autostart={autostart}
      version="1.0.0"
      email="ana@example.com"
    />
  )
}

function Stand({ id, me = false, children }: { id: string; me?: boolean; children: ReactNode }): ReactElement {
  return (
    <section className="stand" id={id}>
      <div className={me ? 'panel me' : 'panel'}>{children}</div>
    </section>
  )
}

const only = new URLSearchParams(window.location.search).get('only')
const shown = (section: string): boolean => !only || only === section

function Page(): ReactElement {
  return (
    <>
      {shown('cards') && (
        <Stand id="cards">
          <Cards />
        </Stand>
      )}
      {shown('reminders') && (
        <Stand id="reminders">
          <Reminders empty={false} />
        </Stand>
      )}
      {shown('empty') && (
        <Stand id="empty">
          <Reminders empty />
        </Stand>
      )}
      {shown('settings') && (
        <Stand id="settings" me>
          <Settings />
        </Stand>
      )}
    </>
  )
}

const container = document.getElementById('root')
if (container) createRoot(container).render(<Page />)
