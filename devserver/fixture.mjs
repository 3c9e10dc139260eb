// The tenders a fresh account of the stand-in starts with, placed around the
// moment the account's state is made so that deadlines are always close:
// finds with several lots, one with a slash in its id, awards, competitors,
// and reminders both inside and beyond the last 48 hours.

const HOUR = 3_600_000
const DAY = 24 * HOUR
const SITE = 'https://zolva.example'

export const fixtureAccounts = Object.freeze([
  Object.freeze({ email: 'demo@zolva.example', name: 'Ilze Ozola', company: 'Ozols Build SIA' }),
  Object.freeze({ email: 'test@zolva.example', name: 'Test Account', company: 'Test Works SIA' }),
])

function iso(ms) {
  return new Date(ms).toISOString()
}

function tender(now, { id, title, buyer, country, value, currency = 'EUR', deadlineIn }) {
  const base = String(id).replace(/_\d+$/, '')
  const record = { id, title, buyer, country, currency, url: `${SITE}/tenders/${base}`, deadline: iso(now + deadlineIn) }
  if (value !== undefined) record.value = value
  return record
}

function find(now, { id, title, fit, why, createdAgo, seen = false, tender: t, ...rest }) {
  return {
    id,
    kind: 'find',
    title,
    fit,
    why,
    created_at: iso(now - createdAgo),
    expires_at: t ? t.deadline : null,
    seen_at: seen ? iso(now - createdAgo + HOUR / 2) : null,
    decision: null,
    decided_at: null,
    snoozed_until: null,
    snooze_count: 0,
    tender: t ?? null,
    payload: {},
    ...rest,
  }
}

const ROADS = {
  title: 'Resurfacing of regional roads in Vidzeme',
  buyer: 'Latvian State Roads',
  country: 'LV',
  deadlineIn: 30 * HOUR,
}
const HOSPITAL = {
  title: 'Cleaning services for Vilnius University Hospital',
  buyer: 'Vilnius University Hospital Santaros Klinikos',
  country: 'LT',
  deadlineIn: 4 * DAY + 5 * HOUR,
}

function events(now) {
  return [
    find(now, {
      id: 'ev-1041',
      title: 'Lot 1: P5 Ulbroka–Ogre',
      fit: 82,
      why: 'Road repair (45233142) · Latvia · Value within your range',
      createdAgo: 2 * HOUR,
      tender: tender(now, { ...ROADS, id: 'LV-2025-0412_1', value: 420_000 }),
    }),
    find(now, {
      id: 'ev-1042',
      title: 'Lot 2: P7 Ķegums–Lielvārde',
      fit: 74,
      why: 'Road repair (45233142) · Latvia',
      createdAgo: 2 * HOUR,
      tender: tender(now, { ...ROADS, id: 'LV-2025-0412_2', value: 380_000 }),
    }),
    find(now, {
      id: 'ev-1043',
      title: 'Lot 3: P10 Ropaži bypass',
      fit: 68,
      why: 'Road repair (45233142) · Latvia',
      createdAgo: 2 * HOUR,
      tender: tender(now, { ...ROADS, id: 'LV-2025-0412_3', value: 255_000 }),
    }),
    find(now, {
      id: 'ev/EE/2025-0118',
      title: 'School IT equipment for Tartu',
      fit: 91,
      why: 'Buyer you won with before · Estonia · Short delivery',
      createdAgo: 5 * HOUR,
      tender: tender(now, {
        id: 'EE-2025-0118',
        title: 'School IT equipment for Tartu municipality',
        buyer: 'Tartu City Government',
        country: 'EE',
        value: 185_000,
        deadlineIn: 9 * DAY,
      }),
    }),
    find(now, {
      id: 'ev-0977',
      title: 'Lot 1: Surgical wards',
      fit: 64,
      why: 'Facility services · Lithuania',
      createdAgo: 27 * HOUR,
      seen: true,
      // The buyer published no estimate for this lot.
      tender: tender(now, { ...HOSPITAL, id: 'LT-2025-3307_1' }),
    }),
    find(now, {
      id: 'ev-0978',
      title: 'Lot 2: Outpatient clinics',
      fit: 71,
      why: 'Facility services · Lithuania · Multi-year contract',
      createdAgo: 26 * HOUR,
      seen: true,
      tender: tender(now, { ...HOSPITAL, id: 'LT-2025-3307_2', value: 96_000 }),
    }),
    find(now, {
      id: 'ev-0903',
      title: 'Security services for Warsaw tram depots',
      fit: 58,
      why: 'Security services · Poland',
      createdAgo: 3 * DAY,
      seen: true,
      // Snoozed once already; the snooze has run out.
      decision: 'snooze',
      decided_at: iso(now - 2 * DAY),
      snoozed_until: iso(now - DAY),
      snooze_count: 1,
      tender: tender(now, {
        id: 'PL-2025-55120',
        title: 'Security services for Warsaw tram depots',
        buyer: 'Tramwaje Warszawskie sp. z o.o.',
        country: 'PL',
        value: 1_250_000,
        currency: 'PLN',
        deadlineIn: 20 * DAY,
      }),
    }),
    find(now, {
      id: 'ev-0850',
      title: 'Framework agreement for technical translation services',
      fit: null,
      why: null,
      createdAgo: 6 * DAY,
    }),
    {
      id: 'ev-aw-12',
      kind: 'award',
      title: 'Contract awarded',
      created_at: iso(now - 20 * HOUR),
      seen_at: null,
      tender: null,
      payload: {
        won: true,
        title: 'Kaunas county library renovation design',
        value: 64_500,
        currency: 'EUR',
        bidders: 4,
        winner: 'Ozols Build SIA',
        tender: { id: 'LT-2025-2210', country: 'LT', url: `${SITE}/tenders/LT-2025-2210` },
      },
    },
    {
      id: 'ev-aw-13',
      kind: 'award',
      title: 'Contract awarded',
      created_at: iso(now - 3 * DAY),
      seen_at: null,
      tender: {
        id: 'LV-2025-0277',
        title: 'Street lighting upgrade in Jelgava',
        buyer: 'Jelgava City Council',
        country: 'LV',
        value: 310_000,
        currency: 'EUR',
        url: `${SITE}/tenders/LV-2025-0277`,
      },
      payload: { won: false, bidders: 7, winner: 'Baltic Asphalt SIA' },
    },
    {
      id: 'ev-cp-31',
      kind: 'competitor',
      title: 'Nordic Roads AS',
      created_at: iso(now - 8 * HOUR),
      seen_at: null,
      tender: null,
      payload: {
        company: 'Nordic Roads AS',
        region: 'EE',
        times: 3,
        under_estimate_pct: 12,
        profile_url: `${SITE}/companies/nordic-roads-as`,
      },
    },
    {
      id: 'ev-cp-30',
      kind: 'competitor',
      title: 'Mazowsze Ochrona',
      created_at: iso(now - 4 * DAY),
      seen_at: iso(now - 3 * DAY),
      tender: null,
      payload: { company: 'Mazowsze Ochrona', region: 'PL', times: 1 },
    },
  ]
}

function reminder(now, { id, dueIn, tender: t, acked = false }) {
  return {
    id,
    kind: 'deadline',
    due_at: iso(now + dueIn),
    title: `Submission deadline: ${t.title}`,
    payload: { tender_id: t.id },
    created_at: iso(now - DAY),
    acked_at: acked ? iso(now - HOUR) : null,
    tender: { id: t.id, title: t.title, url: `${SITE}/tenders/${t.id}` },
  }
}

function reminders(now) {
  return [
    reminder(now, { id: 'rm-501', dueIn: 30 * HOUR, tender: { id: 'LV-2025-0412', title: ROADS.title } }),
    reminder(now, { id: 'rm-502', dueIn: 4 * DAY + 5 * HOUR, tender: { id: 'LT-2025-3307', title: HOSPITAL.title } }),
    reminder(now, {
      id: 'rm-499',
      dueIn: 40 * HOUR,
      acked: true,
      tender: { id: 'LV-2025-0390', title: 'Maintenance of traffic signals in Riga' },
    }),
    reminder(now, {
      id: 'rm-503',
      dueIn: 20 * DAY,
      tender: { id: 'PL-2025-55120', title: 'Security services for Warsaw tram depots' },
    }),
  ]
}

// The state of a new account, as the stand-in keeps it: decided events stay in
// the list (the document leaves them out), counters are the account's history.
export function fixtureState(now, account = fixtureAccounts[0], userId = '00000000-0000-4000-8000-000000000001') {
  return {
    profile: {
      user_id: userId,
      name: account.name ?? null,
      company: account.company ?? null,
      locale: 'en',
      markets: ['LV', 'LT', 'EE', 'PL'],
      codes: ['45233142', '45000000', '71320000'],
      xp: 85,
      settings: {
        max_per_day: 10,
        min_fit: 55,
        awards: true,
        competitors: true,
        reminder_days: 3,
        quiet_hours: { start: '22:00', end: '07:00' },
        sound: true,
        badge: true,
      },
      device: null,
      last_seen_at: iso(now - DAY),
      last_run_at: iso(now - 3 * HOUR),
    },
    events: events(now),
    reminders: reminders(now),
    stats: { taken: 14, passed: 37, snoozed: 5 },
  }
}

// What successive search runs find, one tender per run.
export function searchRunFinds(now, run) {
  const runs = [
    () => {
      const snow = {
        title: 'Winter maintenance of municipal roads in Sigulda',
        buyer: 'Sigulda Municipality',
        country: 'LV',
        deadlineIn: 12 * DAY,
      }
      return [
        find(now, {
          id: `ev-run-${run}-1`,
          title: 'Lot 1: Town centre',
          fit: 77,
          why: 'Road maintenance · Latvia',
          createdAgo: 0,
          tender: tender(now, { ...snow, id: 'LV-2025-0533_1', value: 140_000 }),
        }),
        find(now, {
          id: `ev-run-${run}-2`,
          title: 'Lot 2: Rural roads',
          fit: 69,
          why: 'Road maintenance · Latvia',
          createdAgo: 0,
          tender: tender(now, { ...snow, id: 'LV-2025-0533_2', value: 210_000 }),
        }),
      ]
    },
    () => [
      find(now, {
        id: `ev-run-${run}-1`,
        title: 'Bridge inspection services',
        fit: 88,
        why: 'Engineering design (71320000) · Lithuania',
        createdAgo: 0,
        tender: tender(now, {
          id: 'LT-2025-4102',
          title: 'Inspection of road bridges in Kaunas county',
          buyer: 'Lithuanian Road Administration',
          country: 'LT',
          value: 75_000,
          deadlineIn: 6 * DAY,
        }),
      }),
    ],
  ]
  return runs[run]?.() ?? []
}
