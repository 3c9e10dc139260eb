import { describe, expect, it } from 'vitest'
import type { FindGroup } from '../../../frontend/core/view-model'
import { backLabel } from '../../../frontend/popover/back-label'
import type { CardActions } from '../../../frontend/popover/card-actions'
import { cardContextMenuItems, moreMenuItems } from '../../../frontend/popover/card-menus'
import { cardBuyer, cardSubline } from '../../../frontend/popover/find-card-content'
import { fitLabel, fitTierOf } from '../../../frontend/popover/fit-tiers'
import type { MenuItem } from '../../../frontend/popover/native-menus'
import { lockAxis, swipeDecision, underIconLook } from '../../../frontend/popover/swipe'

describe('fit tiers', () => {
  it.each([
    { fit: 74, lit: 3, tone: 'good', label: 'Good fit, 74' },
    { fit: 75, lit: 4, tone: 'good', label: 'Excellent fit, 75' },
    { fit: 130, lit: 4, tone: 'good', label: 'Excellent fit, 130' },
    { fit: 60, lit: 3, tone: 'good', label: 'Good fit, 60' },
    { fit: 59, lit: 2, tone: 'fair', label: 'Fair fit, 59' },
    { fit: 25, lit: 2, tone: 'fair', label: 'Fair fit, 25' },
    { fit: 24, lit: 1, tone: 'weak', label: 'Weak fit, 24' },
    { fit: -5, lit: 1, tone: 'weak', label: 'Weak fit, -5' },
  ])('a fit of $fit lights $lit dots: "$label"', ({ fit, lit, tone, label }) => {
    expect(fitTierOf(fit)).toMatchObject({ lit, tone })
    expect(fitLabel(fit, [])).toBe(label)
  })

  it('appends the reasons after the fit', () => {
    expect(fitLabel(82, ['3 lots', 'IT services', 'Riga'])).toBe('Excellent fit, 82 · 3 lots · IT services · Riga')
  })
})

describe('swipe rules', () => {
  it.each([
    { dx: 5, dy: 5, axis: null },
    { dx: -5, dy: 0, axis: null },
    { dx: 6, dy: 0, axis: 'x' },
    { dx: 7, dy: 5, axis: 'x' },
    { dx: -7, dy: 6, axis: 'x' },
    { dx: 6, dy: 6, axis: 'y' },
    { dx: 5, dy: -7, axis: 'y' },
    { dx: 0, dy: 6, axis: 'y' },
  ])('a move by ($dx, $dy) locks $axis', ({ dx, dy, axis }) => {
    expect(lockAxis(dx, dy)).toBe(axis)
  })

  it.each([
    { dx: 88, decision: null },
    { dx: 89, decision: 'take' },
    { dx: -88, decision: null },
    { dx: -89, decision: 'pass' },
    { dx: 0, decision: null },
  ])('a release at $dx px decides $decision', ({ dx, decision }) => {
    expect(swipeDecision(dx)).toBe(decision)
  })

  it.each([
    { offset: 0, side: 'take', opacity: 0.35, scale: 0.8 },
    { offset: 44, side: 'take', opacity: 0.675, scale: 0.95 },
    { offset: 200, side: 'take', opacity: 1, scale: 1.1 },
    { offset: -44, side: 'take', opacity: 0.35, scale: 0.8 },
    { offset: -88, side: 'pass', opacity: 1, scale: 1.1 },
    { offset: 88, side: 'pass', opacity: 0.35, scale: 0.8 },
  ] as const)('the $side icon at offset $offset', ({ offset, side, opacity, scale }) => {
    const look = underIconLook(offset, side)
    expect(look.opacity).toBeCloseTo(opacity, 10)
    expect(look.scale).toBeCloseTo(scale, 10)
  })
})

describe('backLabel', () => {
  const now = new Date(2026, 11, 16, 10, 0)

  it.each([
    { until: new Date(2026, 11, 16, 21, 30), text: 'back at 21:30' },
    { until: new Date(2026, 11, 16, 0, 5), text: 'back at 00:05' },
    { until: new Date(2026, 11, 17, 9, 0), text: 'back Thu 17 Dec 09:00' },
    { until: new Date(2027, 0, 4, 23, 59), text: 'back Mon 4 Jan 23:59' },
  ])('$text', ({ until, text }) => {
    expect(backLabel(until.toISOString(), now)).toBe(text)
  })

  it('reads nothing from a time it cannot read', () => {
    expect(backLabel('soon', now)).toBe('')
  })
})

describe('card content', () => {
  it.each([
    { value: '€120,000', ago: '2h ago', line: '€120,000 · 2h ago' },
    { value: '', ago: '2h ago', line: '2h ago' },
    { value: '€5', ago: '', line: '€5' },
  ])('value "$value" and age "$ago" read "$line"', ({ value, ago, line }) => {
    expect(cardSubline({ value, ago })).toBe(line)
  })

  it.each([
    { meta: 'Riga City Council', countryName: 'Latvia', foot: 'Riga City Council' },
    { meta: '', countryName: 'Latvia', foot: 'Latvia' },
    { meta: '', countryName: '', foot: 'Tender' },
  ])('buyer "$meta", country "$countryName": "$foot"', ({ meta, countryName, foot }) => {
    expect(cardBuyer({ meta, countryName })).toBe(foot)
  })
})

// The menus as the native side sees them, with each item's action.
function shape(items: MenuItem[]): unknown[] {
  return items.map((item) => {
    if ('item' in item) return '---'
    if ('items' in item) return { [item.text]: shape(item.items) }
    return `${item.id}=${item.text}`
  })
}

function recordingActions(): { actions: CardActions; done: string[] } {
  const done: string[] = []
  return {
    done,
    actions: {
      take: () => done.push('take'),
      pass: (reason) => done.push(`pass ${reason}`),
      snooze: (option) => done.push(`snooze ${option}`),
      open: () => done.push('open'),
    },
  }
}

const withDeadline: Pick<FindGroup, 'deadline'> = { deadline: '2027-01-20T12:00:00Z' }
const withoutDeadline: Pick<FindGroup, 'deadline'> = { deadline: null }

const passItems = [
  'pass:Wrong category=Wrong category',
  'pass:Too big=Too big',
  'pass:Wrong region=Wrong region',
  'pass:Bad buyer=Bad buyer',
  'pass:Other=Other',
]
const snoozeItems = [
  'snooze:In 1 hour=In 1 hour',
  'snooze:Tomorrow 9:00=Tomorrow 9:00',
  'snooze:3 days before deadline=3 days before deadline',
]

describe('card menus', () => {
  it('the context menu: take, pass because, remind me, a separator, open', () => {
    const { actions } = recordingActions()
    expect(shape(cardContextMenuItems(withDeadline, actions))).toEqual([
      'take=Take',
      { 'Pass because': passItems },
      { 'Remind me': snoozeItems },
      '---',
      'open=Open in Zolva',
    ])
  })

  it('the More menu: remind me, pass because, a separator, open', () => {
    const { actions } = recordingActions()
    expect(shape(moreMenuItems(withDeadline, actions))).toEqual([
      { 'Remind me': snoozeItems },
      { 'Pass because': passItems },
      '---',
      'open=Open in Zolva',
    ])
  })

  it('a group without a deadline offers no snooze before it in either menu', () => {
    const { actions } = recordingActions()
    const twoSnoozes = snoozeItems.slice(0, 2)
    expect(shape(cardContextMenuItems(withoutDeadline, actions))[2]).toEqual({ 'Remind me': twoSnoozes })
    expect(shape(moreMenuItems(withoutDeadline, actions))[0]).toEqual({ 'Remind me': twoSnoozes })
  })

  it("every item runs the card's own action", () => {
    const { actions, done } = recordingActions()
    const run = (items: MenuItem[]): void => {
      for (const item of items) {
        if ('items' in item) run(item.items)
        else if ('action' in item) item.action?.('')
      }
    }
    run(cardContextMenuItems(withDeadline, actions))
    expect(done).toEqual([
      'take',
      'pass Wrong category',
      'pass Too big',
      'pass Wrong region',
      'pass Bad buyer',
      'pass Other',
      'snooze In 1 hour',
      'snooze Tomorrow 9:00',
      'snooze 3 days before deadline',
      'open',
    ])
  })
})
