// The find cards, the Reminders tab and the Settings tab in a real browser
// with real pointer input: the swipe's thresholds and axis lock, the pointer
// capture, the title's click after a drag, the inline strip of choices, the
// card that comes back after a refused decision, keyboard focus, reduced
// motion, and screenshots in light and dark.

import { mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
// The page's `window.popoverHarness`.
import type {} from '../popover-page/harness'
import { launchChromium, serveFolder, type Browser, type StaticServer } from './harness'
import { buildPopoverPage, type BuiltPage } from './popover-page'

declare global {
  interface Window {
    // The classes a card took after a release, in order.
    cardClasses?: string[]
  }
}

const OUTPUT = fileURLToPath(new URL('../../test-results/e2e/', import.meta.url))

let built: BuiltPage
let server: StaticServer
let browser: Browser

beforeAll(async () => {
  mkdirSync(OUTPUT, { recursive: true })
  built = await buildPopoverPage()
  server = await serveFolder(built.dir)
  browser = await launchChromium()
})

afterAll(async () => {
  await browser?.close()
  await server?.close()
  built?.remove()
})

interface Opened {
  page: Page
  errors: string[]
}

async function open(
  only: string,
  media: { colorScheme?: 'light' | 'dark'; reducedMotion?: 'reduce' | 'no-preference' } = {},
): Promise<Opened> {
  const page = await browser.context.newPage()
  const opened: Opened = { page, errors: [] }
  page.on('pageerror', (error) => opened.errors.push(error.message))
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) opened.errors.push(message.text())
  })
  await page.setViewportSize({ width: 400, height: 900 })
  await page.emulateMedia({ colorScheme: media.colorScheme ?? 'light', reducedMotion: media.reducedMotion ?? 'no-preference' })
  await page.goto(`${server.origin}/?only=${only}`)
  await page.waitForFunction(() => window.popoverHarness !== undefined)
  return opened
}

async function close(opened: Opened): Promise<void> {
  await opened.page.close()
  expect(opened.errors).toEqual([])
}

const cardSelector = (id: string): string => `article[data-id="${id}"]`

// The middle of the card's top row, away from its title and its buttons.
async function grip(page: Page, id: string): Promise<{ x: number; y: number }> {
  const box = await page.locator(cardSelector(id)).boundingBox()
  if (!box) throw new Error(`card ${id} is not shown`)
  return { x: box.x + box.width / 2 - 40, y: box.y + 16 }
}

function card(page: Page, id: string): Promise<{ className: string; transform: string }> {
  return page.$eval(cardSelector(id), (e) => ({ className: e.className, transform: (e as HTMLElement).style.transform }))
}

function decisions(page: Page): Promise<string[]> {
  return page.evaluate(() => [...window.popoverHarness.decisions])
}

async function waitForDecisions(page: Page, count: number): Promise<string[]> {
  await page.waitForFunction((n) => window.popoverHarness.decisions.length >= n, count)
  return decisions(page)
}

// A drag along the given points, the pointer going down at the first and up
// at the last; `release` false keeps it down.
async function drag(page: Page, points: { x: number; y: number }[], release = true): Promise<void> {
  const [first, ...rest] = points
  await page.mouse.move(first!.x, first!.y)
  await page.mouse.down()
  for (const point of rest) await page.mouse.move(point.x, point.y)
  if (release) await page.mouse.up()
}

describe('swipe', () => {
  it.each([
    { dx: 88, expected: [] as string[], className: 'find' },
    { dx: 89, expected: ['take ev-1'], className: 'find out out-right' },
    { dx: -89, expected: ['pass ev-1 Other'], className: 'find out out-left' },
  ])('a release at $dx px', async ({ dx, expected, className }) => {
    const opened = await open('cards')
    const { page } = opened
    const start = await grip(page, 'ev-1')
    // Small steps, as a hand moves: the axis locks at the first of them.
    const steps = [1, 2, 3, 4, 5].map((i) => ({ x: start.x + (dx * i) / 5, y: start.y }))
    await drag(page, [start, ...steps], false)
    expect(await card(page, 'ev-1')).toEqual({ className: 'find held', transform: `translateX(${dx}px)` })
    // The decision is made at the release; the card springs back or leaves at
    // once. A leaving card is gone 260 ms later, which a loaded machine can
    // take to answer a query, so its classes are recorded in the page.
    await page.$eval(cardSelector('ev-1'), (e) => {
      const seen: string[] = []
      window.cardClasses = seen
      new MutationObserver(() => seen.push(e.className)).observe(e, { attributeFilter: ['class'] })
    })
    await page.mouse.up()
    await page.waitForFunction(() => window.cardClasses!.length > 0)
    expect(await page.evaluate(() => window.cardClasses![0])).toBe(className)
    if (expected.length > 0) expect(await waitForDecisions(page, 1)).toEqual(expected)
    else expect(await decisions(page)).toEqual([])
    await close(opened)
  })

  it('5 px right and 5 px down decide nothing; the next move locks the axis by the larger distance', async () => {
    const opened = await open('cards')
    const { page } = opened
    const start = await grip(page, 'ev-1')
    await drag(page, [start, { x: start.x + 5, y: start.y + 5 }], false)
    expect(await card(page, 'ev-1')).toEqual({ className: 'find', transform: '' })
    await page.mouse.move(start.x + 9, start.y + 6)
    expect(await card(page, 'ev-1')).toEqual({ className: 'find held', transform: 'translateX(9px)' })
    // The drag is captured: the card follows a pointer that left it.
    await page.mouse.move(start.x + 40, start.y + 300)
    expect(await card(page, 'ev-1')).toEqual({ className: 'find held', transform: 'translateX(40px)' })
    await page.mouse.up()
    expect(await card(page, 'ev-1')).toEqual({ className: 'find', transform: '' })
    await close(opened)
  })

  it('a tie after the first moves locks the vertical axis', async () => {
    const opened = await open('cards')
    const { page } = opened
    const start = await grip(page, 'ev-1')
    await drag(page, [start, { x: start.x + 5, y: start.y + 5 }, { x: start.x + 7, y: start.y + 7 }, { x: start.x + 120, y: start.y + 7 }])
    expect(await card(page, 'ev-1')).toEqual({ className: 'find', transform: '' })
    expect(await decisions(page)).toEqual([])
    await close(opened)
  })

  it('a vertical first move never moves the card, even when the pointer then goes far sideways', async () => {
    const opened = await open('cards')
    const { page } = opened
    const start = await grip(page, 'ev-1')
    await drag(page, [start, { x: start.x, y: start.y + 8 }, { x: start.x - 60, y: start.y + 8 }, { x: start.x - 120, y: start.y + 8 }], false)
    expect(await card(page, 'ev-1')).toEqual({ className: 'find', transform: '' })
    await page.mouse.up()
    expect(await card(page, 'ev-1')).toEqual({ className: 'find', transform: '' })
    expect(await decisions(page)).toEqual([])
    await close(opened)
  })

  it("the title's click after a drag that sprang back opens nothing; Enter on it then does, and so does a plain click", async () => {
    const opened = await open('cards')
    const { page } = opened
    const title = await page.locator(`${cardSelector('ev-2')} .f-title`).boundingBox()
    const at = { x: title!.x + 30, y: title!.y + title!.height / 2 }
    await drag(page, [at, { x: at.x + 20, y: at.y }, { x: at.x + 40, y: at.y }, at])
    expect(await card(page, 'ev-2')).toEqual({ className: 'find new', transform: '' })
    expect(await page.evaluate(() => window.popoverHarness.opened)).toEqual([])
    await page.focus(`${cardSelector('ev-2')} .f-title`)
    await page.keyboard.press('Enter')
    expect(await page.evaluate(() => window.popoverHarness.opened)).toEqual(['https://zolva.example/t/ev-2'])
    await page.mouse.click(at.x, at.y)
    expect(await page.evaluate(() => window.popoverHarness.opened)).toEqual(['https://zolva.example/t/ev-2', 'https://zolva.example/t/ev-2'])
    await close(opened)
  })

  it('a press on the "More" button never starts a swipe', async () => {
    const opened = await open('cards')
    const { page } = opened
    await page.hover(cardSelector('ev-1'))
    const more = await page.locator(`${cardSelector('ev-1')} .f-hover button`).boundingBox()
    const at = { x: more!.x + 13, y: more!.y + 13 }
    await drag(page, [at, { x: at.x - 50, y: at.y }, { x: at.x - 120, y: at.y }], false)
    expect(await card(page, 'ev-1')).toEqual({ className: 'find', transform: '' })
    await page.mouse.up()
    expect(await decisions(page)).toEqual([])
    await close(opened)
  })
})

describe('choices outside the shell', () => {
  it('"More" shows the strip; a chip snoozes after the card left and its row closed', async () => {
    const opened = await open('cards')
    const { page } = opened
    await page.hover(cardSelector('ev-1'))
    await page.waitForFunction((s) => getComputedStyle(document.querySelector(`${s} .f-hover`)!).opacity === '1', cardSelector('ev-1'))
    await page.click(`${cardSelector('ev-1')} .f-hover button`)
    expect(await page.getAttribute(`${cardSelector('ev-1')} .f-hover button`, 'aria-expanded')).toBe('true')
    expect(await page.locator(`${cardSelector('ev-1')} .sub .chip`).allTextContents()).toHaveLength(8)
    await page.click(`${cardSelector('ev-1')} .chip >> text="Tomorrow 9:00"`)
    expect(await waitForDecisions(page, 1)).toEqual(['snooze ev-1 Tomorrow 9:00'])
    await page.waitForFunction((s) => document.querySelector(s) === null, cardSelector('ev-1'))
    await close(opened)
  })

  it('a refused snooze brings the card back into its row', async () => {
    const opened = await open('cards')
    const { page } = opened
    const rowHeight = (): Promise<number> => page.$eval(cardSelector('ev-3'), (e) => e.parentElement!.getBoundingClientRect().height)
    const before = await rowHeight()
    await page.hover(cardSelector('ev-3'))
    await page.click(`${cardSelector('ev-3')} .f-hover button`)
    await page.click(`${cardSelector('ev-3')} .chip >> text="3 days before deadline"`)
    expect(await waitForDecisions(page, 1)).toEqual(['refused ev-3 3 days before deadline'])
    await page.waitForFunction((s) => document.querySelector(s)!.className === 'find', cardSelector('ev-3'))
    // Back at full height and opacity once the transitions have run.
    await page.waitForFunction(
      ([s, h]) => {
        const row = document.querySelector(s as string)!.parentElement!
        return row.getBoundingClientRect().height >= (h as number) && getComputedStyle(row).opacity === '1'
      },
      [cardSelector('ev-3'), before] as const,
    )
    await close(opened)
  })

  it("flags come from the maker's site; one that fails to load leaves its foot", async () => {
    const opened = await open('cards')
    const { page } = opened
    await page.waitForFunction((s) => document.querySelector(`${s} img`) === null, cardSelector('ev-3'))
    const loaded = await page.$$eval('article img.flag', (images) =>
      images.map((i) => [(i as HTMLImageElement).getAttribute('src'), (i as HTMLImageElement).naturalWidth > 0]),
    )
    expect(loaded).toEqual([
      ['/site/flags/lv.svg', true],
      ['/site/flags/ee.svg', true],
    ])
    await close(opened)
  })
})

describe('keyboard and motion', () => {
  it('keyboard focus on a card shows its hover strip and a focus ring', async () => {
    const opened = await open('cards')
    const { page } = opened
    await page.keyboard.press('Tab')
    const focused = await page.evaluate(() => ({
      className: document.activeElement?.className,
      outline: getComputedStyle(document.activeElement!).outlineStyle,
    }))
    expect(focused).toEqual({ className: 'f-title link', outline: 'solid' })
    await page.waitForFunction((s) => getComputedStyle(document.querySelector(`${s} .f-hover`)!).opacity === '1', cardSelector('ev-1'))
    await page.keyboard.press('Enter')
    expect(await page.evaluate(() => window.popoverHarness.opened)).toEqual(['https://zolva.example/t/ev-1'])
    await close(opened)
  })

  it('with reduced motion cards and switches change without transition', async () => {
    const opened = await open('', { reducedMotion: 'reduce' })
    const { page } = opened
    const durations = await page.evaluate(() =>
      ['.row-wrap', '.find', '.under', '.switch'].map((s) => getComputedStyle(document.querySelector(s)!).transitionDuration),
    )
    expect(durations).toEqual(['0s', '0s', '0s', '0s'])
    await close(opened)
  })
})

describe('screenshots', () => {
  it.each(['light', 'dark'] as const)('cards, Reminders and Settings in the %s theme', async (colorScheme) => {
    const opened = await open('', { colorScheme })
    const { page } = opened
    await page.waitForFunction(() => document.querySelectorAll('img.flag').length >= 2)
    await page.waitForFunction(() => [...document.images].every((i) => i.complete))
    await page.locator('#cards').screenshot({ path: `${OUTPUT}popover-cards-${colorScheme}.png` })
    // A card held halfway to a take, the other halfway to a pass.
    for (const [id, dx] of [['ev-2', 60], ['ev-3', -60]] as const) {
      const start = await grip(page, id)
      await drag(page, [start, { x: start.x + dx / 2, y: start.y }, { x: start.x + dx, y: start.y }], false)
      await page.locator(`#cards .row-wrap:has(${cardSelector(id)})`).screenshot({ path: `${OUTPUT}popover-card-${id === 'ev-2' ? 'take' : 'pass'}-${colorScheme}.png` })
      await page.mouse.move(start.x, start.y)
      await page.mouse.up()
    }
    await page.hover(cardSelector('ev-1'))
    await page.click(`${cardSelector('ev-1')} .f-hover button`)
    await page.locator(`${cardSelector('ev-1')}`).screenshot({ path: `${OUTPUT}popover-card-strip-${colorScheme}.png`, animations: 'disabled' })
    await page.locator('#reminders').screenshot({ path: `${OUTPUT}popover-reminders-${colorScheme}.png` })
    await page.locator('#empty').screenshot({ path: `${OUTPUT}popover-reminders-empty-${colorScheme}.png` })
    await page.locator('#settings').screenshot({ path: `${OUTPUT}popover-settings-${colorScheme}.png` })
    await close(opened)
  })
})
