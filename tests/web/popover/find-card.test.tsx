import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import { siteOrigin } from '../../../frontend/core/settings'
import type { FindGroup } from '../../../frontend/core/view-model'
import { FindCard, type FindCardProps } from '../../../frontend/popover/find-card'
import { installFakeShell, removeFakeShell, settle, type FakeShell } from '../fake-shell'
import { byText, click, mount, type Mounted } from './mount'

const group: FindGroup = {
  id: 'ev-2',
  ids: ['ev-2', 'ev-1'],
  meta: 'Riga City Council',
  ago: '2h ago',
  title: 'Road maintenance in the Riga region',
  country: 'LV',
  countryName: 'Latvia',
  flag: '🇱🇻',
  value: '€120,000',
  fit: 74,
  why: ['2 lots', 'Road works'],
  fresh: true,
  url: 'https://zolva.example/t/4711',
  deadline: '2027-02-01T12:00:00Z',
}

let mounted: Mounted | undefined
type Handlers = { [K in 'onTake' | 'onPass' | 'onSnooze' | 'onOpen']-?: Mock<NonNullable<FindCardProps[K]>> }
let handlers: Handlers

beforeEach(() => {
  handlers = {
    onTake: vi.fn<FindCardProps['onTake']>(),
    onPass: vi.fn<FindCardProps['onPass']>(),
    onSnooze: vi.fn<FindCardProps['onSnooze']>(),
    onOpen: vi.fn<NonNullable<FindCardProps['onOpen']>>(),
  }
})

afterEach(() => {
  mounted?.unmount()
  mounted = undefined
  removeFakeShell()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function show(props: Partial<FindCardProps> = {}): HTMLElement {
  mounted = mount(<FindCard find={group} {...handlers} {...props} />)
  return mounted.container
}

const card = (): HTMLElement => mounted!.container.querySelector('article')!
const rowWrap = (): HTMLElement => mounted!.container.querySelector('.row-wrap')!

async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms)
  })
}

describe('FindCard content', () => {
  it('shows value and age, the fit dots, the title and the buyer with its flag', () => {
    const view = show({ focused: true })
    expect(card().className).toBe('find new')
    expect(card().dataset.id).toBe('ev-2')
    expect(view.querySelector('.f-sub')!.textContent).toBe('€120,000 · 2h ago')
    const dots = view.querySelector('.f-dots')!
    expect(dots.className).toBe('f-dots good')
    expect(dots.getAttribute('aria-label')).toBe('Good fit, 74 · 2 lots · Road works')
    expect(dots.getAttribute('title')).toBe('Good fit, 74 · 2 lots · Road works')
    expect([...dots.children].map((dot) => dot.className)).toEqual(['on', 'on', 'on', ''])
    const title = view.querySelector('.f-title')!
    expect(title.textContent).toBe(group.title)
    expect(title.getAttribute('title')).toBe('Open in Zolva')
    expect(view.querySelector('.f-buyer')!.textContent).toBe('Riga City Council')
    const flag = view.querySelector<HTMLImageElement>('.f-buyer img.flag')!
    expect(flag.getAttribute('src')).toBe(`${siteOrigin}/flags/lv.svg`)
    expect([flag.width, flag.height, flag.alt]).toEqual([16, 16, ''])
  })

  it('a flag that failed to load stays away for the life of the card', () => {
    const view = show()
    act(() => {
      view.querySelector('img.flag')!.dispatchEvent(new Event('error'))
    })
    expect(view.querySelector('img.flag')).toBeNull()
    mounted!.render(<FindCard find={{ ...group }} {...handlers} />)
    expect(view.querySelector('img.flag')).toBeNull()
  })

  it('a group without a country shows no flag and its buyer', () => {
    const view = show({ find: { ...group, country: null, countryName: '', meta: '' } })
    expect(view.querySelector('img')).toBeNull()
    expect(view.querySelector('.f-buyer')!.textContent).toBe('Tender')
  })
})

describe('FindCard decisions outside the shell', () => {
  const chips = (): string[] => [...mounted!.container.querySelectorAll('.sub .chip')].map((chip) => chip.textContent ?? '')

  it('"More" opens and closes the inline strip of choices', () => {
    show()
    const more = mounted!.container.querySelector<HTMLButtonElement>('.f-hover button')!
    expect([more.title, more.getAttribute('aria-label'), more.getAttribute('aria-expanded')]).toEqual(['More', 'More', 'false'])
    click(more)
    expect(more.getAttribute('aria-expanded')).toBe('true')
    expect(chips()).toEqual([
      'In 1 hour',
      'Tomorrow 9:00',
      '3 days before deadline',
      'Pass: Wrong category',
      'Pass: Too big',
      'Pass: Wrong region',
      'Pass: Bad buyer',
      'Pass: Other',
    ])
    click(more)
    expect(more.getAttribute('aria-expanded')).toBe('false')
    expect(chips()).toEqual([])
  })

  it('a group without a deadline offers no "3 days before deadline" chip', () => {
    show({ find: { ...group, deadline: null } })
    click(mounted!.container.querySelector('.f-hover button'))
    expect(chips().slice(0, 3)).toEqual(['In 1 hour', 'Tomorrow 9:00', 'Pass: Wrong category'])
  })

  it('hands over the first decision once, after the leave animation; a second one is ignored', async () => {
    vi.useFakeTimers()
    show()
    click(mounted!.container.querySelector('.f-hover button'))
    click(byText(mounted!.container, '.chip', 'In 1 hour'))
    expect(card().className).toBe('find out out-down')
    expect(rowWrap().className).toBe('row-wrap gone')
    click(byText(mounted!.container, '.chip', 'Pass: Other'))
    expect(card().className).toBe('find out out-down')

    await advance(259)
    expect(handlers.onSnooze).not.toHaveBeenCalled()
    await advance(1)
    expect(handlers.onSnooze).toHaveBeenCalledExactlyOnceWith(group, 'In 1 hour')
    await advance(1000)
    expect(handlers.onSnooze).toHaveBeenCalledTimes(1)
    expect(handlers.onPass).not.toHaveBeenCalled()
    expect(card().className).toBe('find out out-down')
  })

  it('comes back to idle when its decision was refused and the group is still listed', async () => {
    vi.useFakeTimers()
    handlers.onSnooze.mockReturnValue(false)
    show()
    click(mounted!.container.querySelector('.f-hover button'))
    click(byText(mounted!.container, '.chip', '3 days before deadline'))
    await advance(260)
    expect(handlers.onSnooze).toHaveBeenCalledExactlyOnceWith(group, '3 days before deadline')
    expect(card().className).toBe('find')
    expect(card().style.transform).toBe('')
    expect(rowWrap().className).toBe('row-wrap')

    // And it can be decided on again.
    click(byText(mounted!.container, '.chip', 'Pass: Too big'))
    expect(card().className).toBe('find out out-left')
    await advance(260)
    expect(handlers.onPass).toHaveBeenCalledExactlyOnceWith(group, 'Too big')
    expect(card().className).toBe('find out out-left')
  })

  it('a card that leaves the page during its animation hands its decision over at once, and only once', async () => {
    vi.useFakeTimers()
    show()
    click(mounted!.container.querySelector('.f-hover button'))
    click(byText(mounted!.container, '.chip', 'Pass: Bad buyer'))
    await advance(100)
    expect(handlers.onPass).not.toHaveBeenCalled()
    mounted!.unmount()
    mounted = undefined
    expect(handlers.onPass).toHaveBeenCalledExactlyOnceWith(group, 'Bad buyer')
    await advance(1000)
    expect(handlers.onPass).toHaveBeenCalledTimes(1)
  })

  it('a card that goes away after handing its decision over hands nothing more', async () => {
    vi.useFakeTimers()
    show()
    click(mounted!.container.querySelector('.f-hover button'))
    click(byText(mounted!.container, '.chip', 'Pass: Bad buyer'))
    await advance(260)
    mounted!.unmount()
    mounted = undefined
    expect(handlers.onPass).toHaveBeenCalledTimes(1)
  })

  it('the title opens the tender in a new tab, after telling the owner', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    show()
    click(mounted!.container.querySelector('.f-title'))
    expect(handlers.onOpen).toHaveBeenCalledExactlyOnceWith(group)
    expect(open).toHaveBeenCalledExactlyOnceWith(group.url, '_blank', 'noopener')
    act(() => {
      mounted!.container.querySelector('.f-title')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    })
    expect(open).toHaveBeenCalledTimes(2)
  })

  it('after a drag that sprang back, swallows the click of its release and lets Enter on the title open the tender', async () => {
    vi.useFakeTimers()
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    show()
    const title = mounted!.container.querySelector<HTMLElement>('.f-title')!
    const pointer = (type: string, clientX: number): void => {
      act(() => {
        title.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1, clientX, clientY: 10 }))
      })
    }
    pointer('pointerdown', 100)
    pointer('pointermove', 140)
    expect(card().className).toBe('find held')
    pointer('pointerup', 140)
    click(title)
    expect(card().className).toBe('find')
    expect(open).not.toHaveBeenCalled()

    await advance(0)
    act(() => {
      title.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    })
    expect(open).toHaveBeenCalledExactlyOnceWith(group.url, '_blank', 'noopener')
  })

  it("leaves a right-click to the browser's own menu", () => {
    show()
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    act(() => {
      card().dispatchEvent(event)
    })
    expect(event.defaultPrevented).toBe(false)
  })
})

describe('FindCard in the shell', () => {
  let shell: FakeShell
  let chosen: string | null

  beforeEach(() => {
    chosen = null
    shell = installFakeShell({
      'plugin:menu|new': () => 9,
      'plugin:menu|popup': () => chosen,
      'plugin:resources|close': () => null,
      'plugin:opener|open_url': () => null,
    })
  })

  const menuCalls = () => shell.calls.filter((call) => call.command !== 'plugin:opener|open_url').map((call) => [call.command, call.json])

  it('a right-click pops the context menu up at the pointer and runs the chosen item after the animation', async () => {
    vi.useFakeTimers()
    chosen = 'pass:Too big'
    show()
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 55 })
    act(() => {
      card().querySelector('.f-title')!.dispatchEvent(event)
    })
    expect(event.defaultPrevented).toBe(true)
    await advance(0)
    const calls = menuCalls()
    expect(calls.map(([command]) => command)).toEqual(['plugin:menu|new', 'plugin:menu|popup', 'plugin:resources|close'])
    const items = (calls[0]![1] as { items: unknown[] }).items
    expect(items[0]).toEqual({ id: 'take', text: 'Take', enabled: true })
    expect(items[3]).toEqual({ item: 'Separator' })
    expect(calls[1]![1]).toEqual({ rid: 9, at: { x: 40, y: 55 } })
    expect(calls[2]![1]).toEqual({ rid: 9 })
    expect(card().className).toBe('find out out-left')
    await advance(260)
    expect(handlers.onPass).toHaveBeenCalledExactlyOnceWith(group, 'Too big')
  })

  it('"More" pops its menu up 4 px under the button and never opens the strip', async () => {
    vi.useFakeTimers()
    show()
    const more = mounted!.container.querySelector<HTMLButtonElement>('.f-hover button')!
    vi.spyOn(more, 'getBoundingClientRect').mockReturnValue(new DOMRect(300, 20, 26, 26))
    click(more)
    await advance(0)
    const calls = menuCalls()
    expect((calls[0]![1] as { items: { text?: string }[] }).items.map((item) => item.text ?? '---')).toEqual([
      'Remind me',
      'Pass because',
      '---',
      'Open in Zolva',
    ])
    expect(calls[1]![1]).toEqual({ rid: 9, at: { x: 300, y: 50 } })
    expect(more.getAttribute('aria-expanded')).toBe('false')
    expect(mounted!.container.querySelector('.sub')).toBeNull()
    expect(card().className).toBe('find')
  })

  it('closes its menu when it goes (signed out, another account), and an item chosen meanwhile does nothing', async () => {
    let answer: (chosen: string | null) => void = () => undefined
    shell.commands.set('plugin:menu|popup', () => new Promise((resolve) => (answer = resolve)))
    shell.commands.set('plugin:resources|close', () => {
      answer('take')
      return null
    })
    show()
    act(() => {
      card().dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
    })
    await vi.waitFor(() => expect(shell.namesCalled()).toEqual(['plugin:menu|new', 'plugin:menu|popup']))
    mounted!.unmount()
    mounted = undefined
    await vi.waitFor(() => expect(shell.namesCalled()).toEqual(['plugin:menu|new', 'plugin:menu|popup', 'plugin:resources|close']))
    await settle()
    expect(handlers.onTake).not.toHaveBeenCalled()
  })

  it('"Open in Zolva" hands the link to the opener; a failure is only a warning', async () => {
    chosen = 'open'
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    shell.commands.set('plugin:opener|open_url', () => {
      throw 'no browser'
    })
    show()
    act(() => {
      card().dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
    })
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('openUrl', 'no browser'))
    expect(shell.calls.find((call) => call.command === 'plugin:opener|open_url')?.json).toEqual({ url: group.url })
    expect(handlers.onOpen).toHaveBeenCalledExactlyOnceWith(group)
    expect(card().className).toBe('find')
  })
})
