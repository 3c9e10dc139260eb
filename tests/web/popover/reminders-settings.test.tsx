import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Prefs } from '../../../frontend/core/prefs'
import { normaliseState } from '../../../frontend/core/normalise-state'
import { siteOrigin } from '../../../frontend/core/settings'
import type { ReminderItem } from '../../../frontend/core/view-model'
import type { AutostartControl, SnoozeEntry } from '../../../frontend/notifications'
import { RemindersList } from '../../../frontend/popover/reminders-list'
import { SettingsPanel, type SettingsPanelProps } from '../../../frontend/popover/settings-panel'
import { onboardingUrl } from '../../../frontend/popover/settings-texts'
import { click, mount, type Mounted } from './mount'

let mounted: Mounted | undefined

afterEach(() => {
  mounted?.unmount()
  mounted = undefined
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const texts = (selector: string): string[] =>
  [...mounted!.container.querySelectorAll(selector)].map((element) => element.textContent ?? '')

describe('RemindersList', () => {
  const NOW = new Date(2026, 11, 16, 10, 0)
  const urgent: ReminderItem = {
    id: 'r1',
    big: '5h',
    small: 'left',
    title: 'Submission deadline',
    ref: 'Road maintenance in the Riga region',
    urgent: true,
    dueMs: NOW.getTime() + 5 * 3_600_000,
    url: null,
  }
  const later: ReminderItem = { ...urgent, id: 'r2', big: '4d', small: '2h left', ref: 'School meals', urgent: false }
  const snooze: SnoozeEntry = {
    id: 'ev-9',
    title: 'Street lighting upgrade',
    url: 'https://zolva.example/t/9',
    country: 'EE',
    until: new Date(2026, 11, 16, 21, 30).toISOString(),
  }

  function show(items: ReminderItem[], snoozed: SnoozeEntry[], onAck = vi.fn()): HTMLElement {
    vi.useFakeTimers({ toFake: ['Date'], now: NOW })
    mounted = mount(<RemindersList items={items} snoozed={snoozed} onAck={onAck} />)
    return mounted.container
  }

  it('with nothing at all shows the empty state with the bell', () => {
    const view = show([], [])
    const empty = view.querySelector('.empty')!
    expect(empty.querySelector('svg.empty-ic')?.getAttribute('width')).toBe('30')
    expect(empty.querySelector('svg.empty-ic')?.getAttribute('stroke-width')).toBe('1.25')
    expect(empty.querySelector('b')!.textContent).toBe('No reminders yet.')
    expect(empty.textContent).toBe('No reminders yet.Take a tender and its deadline lands here. Snoozed finds wait here too.')
    expect(view.querySelector('.rem')).toBeNull()
  })

  it('one snooze and no reminders: only the snooze row', () => {
    const view = show([], [snooze])
    expect(view.querySelector('.empty')).toBeNull()
    const row = view.querySelector('.rem')!
    expect(row.className).toBe('rem snoozed')
    expect(row.querySelector('.rem-when')!.textContent).toBe('11hsnoozed')
    expect(row.querySelector('.rem-t')!.textContent).toBe(' back at 21:30')
    expect(row.querySelector<HTMLImageElement>('.rem-t img.flag')!.getAttribute('src')).toBe(`${siteOrigin}/flags/ee.svg`)
    const title = row.querySelector('.rem-s')!
    expect([title.textContent, title.getAttribute('title')]).toEqual([snooze.title, snooze.title])
  })

  it('"Got it" only on an urgent reminder, acknowledging that reminder', () => {
    const onAck = vi.fn()
    const view = show([urgent, later], [], onAck)
    const rows = [...view.querySelectorAll('.rem')]
    expect(rows.map((row) => row.className)).toEqual(['rem urgent', 'rem'])
    expect(rows.map((row) => row.querySelector('.rem-when')!.textContent)).toEqual(['5hleft', '4d2h left'])
    expect(rows.map((row) => row.querySelector('.rem-t')!.textContent)).toEqual(['Submission deadline', 'Submission deadline'])
    expect(rows[0]!.querySelector('.rem-s')!.getAttribute('title')).toBe(urgent.ref)
    expect(rows.map((row) => [...row.querySelectorAll('button')].map((b) => b.textContent))).toEqual([['Got it'], []])
    click(rows[0]!.querySelector('button'))
    expect(onAck).toHaveBeenCalledExactlyOnceWith(urgent)
  })

  it('draws a snooze whose country no URL can hold without a flag', () => {
    const view = show([], [{ ...snooze, country: 'e\ud800' }])
    expect(view.querySelector('.rem-t')!.textContent).toBe(' back at 21:30')
    expect(view.querySelector('img.flag')).toBeNull()
  })

  it('reminders come before snoozes; a snooze without a link has no open button', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const view = show([later], [snooze, { ...snooze, id: 'ev-10', url: '', country: null }])
    expect([...view.querySelectorAll('.rem')].map((row) => row.className)).toEqual(['rem', 'rem snoozed', 'rem snoozed'])
    const buttons = [...view.querySelectorAll('.rem.snoozed')].map((row) => row.querySelector('button'))
    expect(buttons[1]).toBeNull()
    expect([buttons[0]!.title, buttons[0]!.getAttribute('aria-label')]).toEqual(['Open in Zolva', 'Open in Zolva'])
    click(buttons[0])
    expect(open).toHaveBeenCalledExactlyOnceWith(snooze.url, '_blank', 'noopener')
  })
})

// jsdom lays nothing out: the panel is given a height, each row 50 px, and
// the list its place in the scrolled panel.
describe('a long Reminders list', () => {
  const VIEW_PX = 400
  const ROW_PX = 50
  const restore: (() => void)[] = []

  function stub(owner: object, name: string, descriptor: PropertyDescriptor): void {
    const original = Object.getOwnPropertyDescriptor(owner, name)
    Object.defineProperty(owner, name, { configurable: true, ...descriptor })
    restore.push(() => {
      if (original) Object.defineProperty(owner, name, original)
      else delete (owner as Record<string, unknown>)[name]
    })
  }

  beforeEach(() => {
    stub(HTMLElement.prototype, 'clientHeight', {
      get(this: HTMLElement) {
        return this.classList.contains('panel') ? VIEW_PX : 0
      },
    })
    stub(HTMLElement.prototype, 'offsetHeight', {
      get(this: HTMLElement) {
        return this.classList.contains('rem') ? ROW_PX : 0
      },
    })
    stub(Element.prototype, 'getBoundingClientRect', {
      value(this: Element) {
        const panel = this.closest('.panel')
        const top = this.classList.contains('rem-list') && panel ? -panel.scrollTop : 0
        return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect
      },
    })
  })

  afterEach(() => {
    for (const undo of restore.splice(0).reverse()) undo()
  })

  const HOUR = 3_600_000
  const NOW = Date.UTC(2026, 11, 16, 10, 0)
  // Reminders and snoozes share ids: "x-0" names both a reminder and a snooze.
  const reminders: ReminderItem[] = Array.from({ length: 10_000 }, (_, i) => ({
    id: `x-${i}`,
    big: '4d',
    small: 'left',
    title: 'Submission deadline',
    ref: `Tender ${i}`,
    urgent: i === 0,
    dueMs: NOW + 100 * HOUR,
    url: null,
  }))
  const snoozes: SnoozeEntry[] = Array.from({ length: 20_000 }, (_, i) => ({
    id: `x-${i}`,
    title: `Snoozed ${i}`,
    url: '',
    country: 'LV',
    until: new Date(NOW + HOUR + i * 60_000).toISOString(),
  }))
  const ALL = reminders.length + snoozes.length

  function show(): void {
    vi.useFakeTimers({ toFake: ['Date'], now: NOW })
    mounted = mount(
      <div className="panel">
        <RemindersList items={reminders} snoozed={snoozes} onAck={vi.fn()} />
      </div>,
    )
  }

  const panel = (): HTMLElement => mounted!.container.querySelector('.panel')!
  // The list's children as [gap height] or the row's title, in order.
  const layout = (): (string | number)[] =>
    [...mounted!.container.querySelector('.rem-list')!.children].map((child) =>
      child.hasAttribute('data-row-gap') ? Number.parseFloat((child as HTMLElement).style.height) : child.querySelector('.rem-s')!.textContent!,
    )

  function scrollTo(top: number): void {
    act(() => {
      panel().scrollTop = top
      panel().dispatchEvent(new Event('scroll'))
    })
  }

  it('renders only the rows in and near the view of 10,000 reminders and 20,000 snoozes, and a gap of the others’ height', () => {
    show()
    // The view is 400 px and 480 px more are rendered below it.
    expect(layout()).toEqual([...reminders.slice(0, 18).map((item) => item.ref), (ALL - 18) * ROW_PX])
  })

  it('reaches the last snooze by scrolling, with a gap that keeps every row at its height', () => {
    show()
    scrollTo(ALL * ROW_PX - VIEW_PX)
    const rendered = layout()
    expect(rendered.at(-1)).toBe('Snoozed 19999')
    expect(rendered.length).toBeLessThan(30)
    expect(rendered[0]).toBe((ALL - (rendered.length - 1)) * ROW_PX)
    // Where the reminders end and the snoozes begin, each shows once.
    scrollTo(reminders.length * ROW_PX - VIEW_PX / 2)
    const middle = layout().filter((row) => typeof row === 'string')
    expect(middle).toContain('Tender 9999')
    expect(middle).toContain('Snoozed 0')
    expect(new Set(middle).size).toBe(middle.length)
  })

  it('keeps the row holding the keyboard focus rendered after the view has moved away', () => {
    show()
    act(() => mounted!.container.querySelector<HTMLElement>('.rem.urgent button')!.focus())
    scrollTo(15_000 * ROW_PX)
    const rendered = layout()
    expect(rendered[0]).toBe('Tender 0')
    expect(rendered).toContain('Snoozed 5000')
    act(() => (document.activeElement as HTMLElement).blur())
    expect(layout()).not.toContain('Tender 0')
  })
})

describe('SettingsPanel', () => {
  const defaultPrefs: Prefs = { notifyMode: 'fit', quietEnabled: true }

  function stateWith(profile: Record<string, unknown> = {}, stats = { taken: 4, passed: 3 }) {
    return normaliseState({
      profile: { markets: ['LV', 'EE'], codes: ['45233141'], company: 'Baltic Roads SIA', locale: 'lv', ...profile },
      stats,
    })
  }

  function show(props: Partial<SettingsPanelProps> = {}): SettingsPanelProps {
    const all: SettingsPanelProps = {
      state: stateWith(),
      prefs: defaultPrefs,
      setPrefs: vi.fn(),
      speak: vi.fn(),
      autostart: null,
      version: '1.0.0',
      email: 'ana@example.com',
      ...props,
    }
    mounted = mount(<SettingsPanel {...all} />)
    return all
  }

  const row = (title: string): Element | undefined =>
    [...mounted!.container.querySelectorAll('.row')].find((r) => r.querySelector('.row-t')?.firstChild?.textContent === title)

  it('shows the three groups with their rows', () => {
    show()
    expect(texts('.grp-l')).toEqual(['Notifications', 'Watching', 'Account'])
    expect(texts('.row > .row-t')).toEqual([
      'Quiet hours20:00 to 08:00, deadlines still come through',
      'CompanyBaltic Roads SIA',
      'Markets and categoriesLatviaEstonia45233141',
      'Change in ZolvaMarkets, categories and company profile live on the site',
      'Signed in asana@example.com',
      'Decisions7 so far: 4 taken, 3 passed',
      'Zolva FenikVersion 1.0.0',
    ])
    expect(texts('.tag')).toEqual(['Latvia', 'Estonia', '45233141'])
  })

  it('leaves out the company, the address and the version when there are none', () => {
    show({ state: stateWith({ company: null }), email: undefined, version: null })
    expect(row('Company')).toBeUndefined()
    expect(row('Signed in as')).toBeUndefined()
    expect(row('Zolva Fenik')).toBeUndefined()
  })

  it.each([
    { markets: ['LV', 'LT', 'EE', 'PL', 'FI', 'SE', 'NO'], codes: [], tags: ['7 markets'] },
    {
      markets: ['LV', 'LT', 'EE', 'PL', 'FI', 'SE'],
      codes: ['72000000'],
      tags: ['Latvia', 'Lithuania', 'Estonia', 'Poland', 'Finland', 'Sweden', '72000000'],
    },
    { markets: ['xq', 'gb'], codes: [], tags: ['xq', 'United Kingdom'] },
    { markets: [], codes: [], tags: ['nothing yet'] },
    { markets: [], codes: ['45000000'], tags: ['45000000'] },
  ])('markets $markets and codes $codes: $tags', ({ markets, codes, tags }) => {
    show({ state: stateWith({ markets, codes }) })
    expect(texts('.tag')).toEqual(tags)
  })

  it('"Change in Zolva" opens the onboarding in the profile\'s language', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    show()
    const link = mounted!.container.querySelector<HTMLButtonElement>('button.row.link')!
    expect(link.querySelector('svg.row-ic')?.getAttribute('width')).toBe('16')
    click(link)
    expect(open).toHaveBeenCalledExactlyOnceWith(`${siteOrigin}/lv/onboarding`, '_blank', 'noopener')
    expect(onboardingUrl('')).toBe(`${siteOrigin}/en/onboarding`)
  })

  it('the mode choice is a radio group; choosing a mode stores it and the pet confirms it', () => {
    const props = show()
    const group = mounted!.container.querySelector('[role="radiogroup"]')!
    expect(group.getAttribute('aria-label')).toBe('Nudge me about')
    const radios = [...group.querySelectorAll<HTMLButtonElement>('[role="radio"]')]
    expect(radios.map((r) => [r.textContent, r.getAttribute('aria-checked'), r.tabIndex])).toEqual([
      ['Every find', 'false', -1],
      ['Fit 70+', 'true', 0],
      ['Deadlines', 'false', -1],
    ])
    const spoken = vi.mocked(props.speak).mock.calls
    const stored = vi.mocked(props.setPrefs).mock.calls
    click(radios[0])
    click(radios[2])
    click(radios[1])
    expect(stored).toEqual([[{ notifyMode: 'all' }], [{ notifyMode: 'deadlines' }], [{ notifyMode: 'fit' }]])
    expect(spoken).toEqual([
      ['Every match, no filter.'],
      ['Only deadlines, nothing else.'],
      ['Only fit 70 and up, plus deadlines.'],
    ])
  })

  it('arrow keys move the mode choice round the group', () => {
    const props = show()
    const radios = [...mounted!.container.querySelectorAll<HTMLButtonElement>('[role="radio"]')]
    const press = (key: string): void =>
      act(() => {
        radios[1]!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
      })
    press('ArrowRight')
    press('ArrowLeft')
    expect(vi.mocked(props.setPrefs).mock.calls).toEqual([[{ notifyMode: 'deadlines' }], [{ notifyMode: 'all' }]])
    expect(document.activeElement).toBe(radios[0])
  })

  it('quiet hours: off says "Any time of day, then.", on again names the hours', () => {
    const props = show()
    const quiet = mounted!.container.querySelector<HTMLButtonElement>('[role="switch"][aria-label="Quiet hours"]')!
    expect(quiet.getAttribute('aria-checked')).toBe('true')
    click(quiet)
    mounted!.render(<SettingsPanel {...props} prefs={{ ...defaultPrefs, quietEnabled: false }} />)
    expect(quiet.getAttribute('aria-checked')).toBe('false')
    click(quiet)
    expect(vi.mocked(props.setPrefs).mock.calls).toEqual([[{ quietEnabled: false }], [{ quietEnabled: true }]])
    expect(vi.mocked(props.speak).mock.calls).toEqual([['Any time of day, then.'], ['Quiet 20:00 to 08:00, deadlines excepted.']])
  })

  it('quiet hours read as the profile sends them', () => {
    const props = show({ state: stateWith({ settings: { quiet_hours: { start: '22:00', end: '07:00' } } }) })
    expect(row('Quiet hours')!.querySelector('small')!.textContent).toBe('22:00 to 07:00, deadlines still come through')
    click(mounted!.container.querySelector('[aria-label="Quiet hours"]'))
    mounted!.render(<SettingsPanel {...props} prefs={{ ...defaultPrefs, quietEnabled: false }} />)
    click(mounted!.container.querySelector('[aria-label="Quiet hours"]'))
    expect(vi.mocked(props.speak).mock.calls.at(-1)).toEqual(['Quiet 22:00 to 07:00, deadlines excepted.'])
  })

  it('"Start at login" only with launch at login; its switch asks for the opposite and says nothing', () => {
    show({ autostart: null })
    expect(row('Start at login')).toBeUndefined()
    mounted!.unmount()

    const autostart: AutostartControl = { enabled: true, set: vi.fn() }
    const props = show({ autostart })
    const login = row('Start at login')!
    expect(login.querySelector('small')!.textContent).toBe('Fenik sits in the menu bar from boot')
    const toggle = login.querySelector<HTMLButtonElement>('[role="switch"]')!
    expect([toggle.getAttribute('aria-label'), toggle.getAttribute('aria-checked'), toggle.className]).toEqual([
      'Start at login',
      'true',
      'switch on',
    ])
    click(toggle)
    expect(autostart.set).toHaveBeenCalledExactlyOnceWith(false)
    expect(props.speak).not.toHaveBeenCalled()
    expect(props.setPrefs).not.toHaveBeenCalled()
  })

  it.each([
    { stats: { taken: 4, passed: 3 }, line: '7 so far: 4 taken, 3 passed' },
    { stats: { taken: 0, passed: 0 }, line: '0 so far: 0 taken, 0 passed' },
  ])('decisions $stats read "$line"', ({ stats, line }) => {
    show({ state: stateWith({}, stats) })
    expect(row('Decisions')!.querySelector('small')!.textContent).toBe(line)
  })
})
