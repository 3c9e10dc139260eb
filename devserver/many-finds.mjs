// A state with a great many finds, for the tests and benchmarks of large
// states: the fixture's profile, awards and competitors, its reminders that
// are not yet urgent (an urgent one would open the Reminders tab), and
// `count` unseen find events, newest first, where every fourth tender comes
// in three lots (so lots are grouped as the page groups them).

import { fixtureState } from './fixture.mjs'

const MINUTE = 60_000
const DAY = 24 * 60 * MINUTE
// The page calls a deadline urgent within this time.
const URGENT_MS = 2 * DAY
const SITE = 'https://zolva.example'
const COUNTRIES = ['LV', 'LT', 'EE', 'PL']
const BUYERS = ['Riga City Council', 'Vilnius District Municipality', 'Tallinn Transport Authority', 'Gdańsk Port Authority']
const WORKS = ['Road repair', 'School renovation', 'Street lighting', 'Bridge inspection', 'Water mains', 'Park maintenance']

function iso(ms) {
  return new Date(ms).toISOString()
}

// The tenders' events in document order: tender t has one event, or three
// lots when t is a multiple of four.
function* lotsOf(count) {
  let made = 0
  for (let t = 0; made < count; t++) {
    const lots = t % 4 === 0 ? Math.min(3, count - made) : 1
    for (let lot = 1; lot <= lots; lot++) yield { t, lot, lots, i: made++ }
  }
}

function manyFind(now, { t, lot, lots, i }) {
  const country = COUNTRIES[t % COUNTRIES.length]
  const work = WORKS[t % WORKS.length]
  const tenderId = `MF-${t}`
  return {
    id: `ev-many-${i}`,
    kind: 'find',
    title: lots > 1 ? `Lot ${lot}: section ${lot} of ${work.toLowerCase()}` : `${work} no. ${t}`,
    fit: (t * 37) % 101,
    why: `${work} · ${country} · Value within your range`,
    created_at: iso(now - (t + 1) * MINUTE),
    expires_at: null,
    seen_at: null,
    decision: null,
    decided_at: null,
    snoozed_until: null,
    snooze_count: 0,
    tender: {
      id: lots > 1 ? `${tenderId}_${lot}` : tenderId,
      title: `${work} in ${BUYERS[t % BUYERS.length]} area, contract ${t}`,
      buyer: BUYERS[t % BUYERS.length],
      country,
      value: 10_000 + ((t * 7919) % 990_000),
      currency: 'EUR',
      url: `${SITE}/tenders/${tenderId}`,
      deadline: iso(now + (5 + (t % 40)) * DAY),
    },
    payload: {},
  }
}

export function manyFindsState(now, count, account, userId) {
  const base = fixtureState(now, account, userId)
  const others = base.events.filter((event) => event.kind !== 'find')
  const finds = [...lotsOf(count)].map((lot) => manyFind(now, lot))
  const reminders = base.reminders.filter((reminder) => Date.parse(reminder.due_at) - now > URGENT_MS)
  return { ...base, events: [...finds, ...others], reminders, stats: { taken: 0, passed: 0, snoozed: 0 } }
}
