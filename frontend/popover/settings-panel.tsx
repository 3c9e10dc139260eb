// The Settings tab: the local notification preferences and launch at login,
// what the profile watches (changed on the maker's site), and the account.
// Row texts are spans: one of the rows is a button, which holds no blocks.

import { useId, type ReactElement, type ReactNode } from 'react'
import type { NotifyMode, Prefs } from '../core/prefs'
import type { TenderState } from '../core/state-types'
import type { AutostartControl } from '../notifications'
import { ChevronIcon } from './icons'
import { modeConfirmations } from './mode-confirmations'
import { ModeChoice } from './mode-choice'
import { openExternal } from './open-external'
import { decisionsLine, onboardingUrl, quietHoursLine, quietHoursSpoken, watchingTags } from './settings-texts'
import { Switch } from './switch'
import './settings.css'

export interface SettingsPanelProps {
  state: TenderState
  prefs: Prefs
  setPrefs: (patch: Partial<Prefs>) => void
  speak: (text: string) => void
  autostart: AutostartControl | null
  version: string | null
  email?: string | null
}

function Group({ heading, children }: { heading: string; children: ReactNode }): ReactElement {
  const id = useId()
  return (
    <section className="grp" aria-labelledby={id}>
      <h3 className="grp-l" id={id}>
        {heading}
      </h3>
      {children}
    </section>
  )
}

function RowText({ title, small, children }: { title: string; small?: string; children?: ReactNode }): ReactElement {
  return (
    <span className="row-t">
      {title}
      {small !== undefined && <small>{small}</small>}
      {children}
    </span>
  )
}

export function SettingsPanel({ state, prefs, setPrefs, speak, autostart, version, email }: SettingsPanelProps): ReactElement {
  const { profile, stats } = state
  const quietHours = profile.settings.quiet_hours

  const chooseMode = (mode: NotifyMode): void => {
    setPrefs({ notifyMode: mode })
    speak(modeConfirmations[mode])
  }

  const toggleQuiet = (on: boolean): void => {
    setPrefs({ quietEnabled: on })
    speak(quietHoursSpoken(on, quietHours))
  }

  return (
    <>
      <Group heading="Notifications">
        <ModeChoice mode={prefs.notifyMode} onChoose={chooseMode} />
        <div className="row">
          <RowText title="Quiet hours" small={quietHoursLine(quietHours)} />
          <Switch label="Quiet hours" on={prefs.quietEnabled} onToggle={toggleQuiet} />
        </div>
        {autostart && (
          <div className="row">
            <RowText title="Start at login" small="Fenik sits in the menu bar from boot" />
            <Switch label="Start at login" on={autostart.enabled} onToggle={(on) => autostart.set(on)} />
          </div>
        )}
      </Group>
      <Group heading="Watching">
        {profile.company && (
          <div className="row">
            <RowText title="Company" small={profile.company} />
          </div>
        )}
        <div className="row">
          <RowText title="Markets and categories">
            <span className="tags">
              {watchingTags(profile).map((tag, index) => (
                <span key={index} className="tag">
                  {tag}
                </span>
              ))}
            </span>
          </RowText>
        </div>
        <button type="button" className="row link" onClick={() => void openExternal(onboardingUrl(profile.locale))}>
          <RowText title="Change in Zolva" small="Markets, categories and company profile live on the site" />
          <ChevronIcon size={16} className="row-ic" />
        </button>
      </Group>
      <Group heading="Account">
        {email && (
          <div className="row">
            <RowText title="Signed in as" small={email} />
          </div>
        )}
        <div className="row">
          <RowText title="Decisions" small={decisionsLine(stats)} />
        </div>
        {version && (
          <div className="row">
            <RowText title="Zolva Fenik" small={`Version ${version}`} />
          </div>
        )}
      </Group>
    </>
  )
}
