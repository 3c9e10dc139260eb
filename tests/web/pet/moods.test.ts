import { describe, expect, it } from 'vitest'
import { faceOf, moodOf, type Mood } from '../../../frontend/pet/mood'
import type { MoodContext } from '../../../frontend/pet/mood-context'
import { boopLines, joinList, speechOf } from '../../../frontend/pet/speech'
import { trayTitleOf } from '../../../frontend/pet/tray-title'

const calm: MoodContext = { transient: null, paused: false, night: false, urgent: null, unseen: 0, markets: [] }
const urgent = { title: 'Submission deadline', ref: 'Road repairs in Riga', big: '5h' }

describe('moodOf', () => {
  it.each<{ name: string; context: Partial<MoodContext>; mood: Mood }>([
    { name: 'nothing going on', context: {}, mood: 'idle' },
    { name: 'waiting finds', context: { unseen: 3 }, mood: 'alert' },
    { name: 'an urgent reminder over waiting finds', context: { unseen: 3, urgent }, mood: 'worried' },
    { name: 'a pause over an urgent reminder', context: { paused: true, urgent }, mood: 'sleep' },
    { name: 'quiet hours over waiting finds', context: { night: true, unseen: 2 }, mood: 'sleep' },
    { name: 'a short-lived mood over everything', context: { transient: 'fetch', paused: true, urgent }, mood: 'fetch' },
    { name: 'a short-lived wink', context: { transient: 'wink', unseen: 4 }, mood: 'wink' },
  ])('$name: $mood', ({ context, mood }) => {
    expect(moodOf({ ...calm, ...context })).toBe(mood)
  })
})

// Every mood: its face, its tray title and its line, for one context that
// holds a little of everything.
const busyDay: MoodContext = {
  transient: null,
  paused: false,
  night: true,
  urgent,
  unseen: 12,
  markets: ['Germany', 'Austria'],
  quietEnd: '07:30',
  wonRef: 'School meals for Tartu',
  competitor: { name: 'Baltic Build', where: 'Latvia', times: 3 },
}

describe('faces, titles and speech by mood', () => {
  it.each<{ mood: Mood; face: string; title: string; line: string }>([
    { mood: 'idle', face: 'idle', title: '', line: 'Watching tenders in Germany and Austria.' },
    { mood: 'alert', face: 'idle', title: '12', line: '12 tenders wait for your call.' },
    { mood: 'fetch', face: 'idle', title: '!', line: 'Baltic Build won in Latvia again.' },
    { mood: 'worried', face: 'worried', title: '5h', line: 'Submission deadline in 5h: Road repairs in Riga.' },
    { mood: 'sleep', face: 'sleep', title: 'z', line: 'Quiet hours until 07:30.' },
    { mood: 'happy', face: 'happy', title: '\u2605', line: "You won School meals for Tartu. I'll look for more like it." },
    { mood: 'wink', face: 'happy', title: '', line: 'Watching tenders in Germany and Austria.' },
  ])('$mood', ({ mood, face, title, line }) => {
    expect(faceOf(mood)).toBe(face)
    expect(trayTitleOf(mood, busyDay)).toBe(title)
    expect(speechOf(mood, busyDay)).toBe(line)
  })

  it('never gives the bar-eyed face', () => {
    const moods: Mood[] = ['idle', 'alert', 'worried', 'sleep', 'happy', 'wink', 'fetch']
    expect(moods.map(faceOf)).not.toContain('bars')
  })
})

describe('the edge cases of titles and speech', () => {
  it.each<{ name: string; mood: Mood; context: Partial<MoodContext>; title: string; line: string }>([
    { name: 'one waiting find', mood: 'alert', context: { unseen: 1 }, title: '1', line: '1 tender waits for your call.' },
    {
      name: 'a reminder already due',
      mood: 'worried',
      context: { urgent: { ...urgent, big: 'now' } },
      title: 'now',
      line: 'Submission deadline in now: Road repairs in Riga.',
    },
    { name: 'worried without a reminder', mood: 'worried', context: {}, title: '', line: '' },
    { name: 'a pause', mood: 'sleep', context: { paused: true, night: true, quietEnd: '07:30' }, title: 'z', line: 'Paused for an hour. Still collecting.' },
    { name: 'quiet hours without an end', mood: 'sleep', context: { night: true }, title: 'z', line: 'Quiet hours until 08:00.' },
    { name: 'quiet hours with an empty end', mood: 'sleep', context: { night: true, quietEnd: '' }, title: 'z', line: 'Quiet hours until 08:00.' },
    { name: 'a win without a title', mood: 'happy', context: {}, title: '\u2605', line: "You won that one. I'll look for more like it." },
    { name: 'a win with an empty title', mood: 'happy', context: { wonRef: '' }, title: '\u2605', line: "You won that one. I'll look for more like it." },
    { name: 'a fetch without a competitor', mood: 'fetch', context: {}, title: '!', line: 'A competitor is active in your niche.' },
    { name: 'no markets', mood: 'idle', context: {}, title: '', line: 'Watching your Zolva profile, once it has markets.' },
    { name: 'one market', mood: 'idle', context: { markets: ['Germany'] }, title: '', line: 'Watching tenders in Germany.' },
    { name: 'three markets', mood: 'wink', context: { markets: ['Spain', 'Italy', 'France'] }, title: '', line: 'Watching tenders in 3 markets.' },
  ])('$name', ({ mood, context, title, line }) => {
    const full = { ...calm, ...context }
    expect(trayTitleOf(mood, full)).toBe(title)
    expect(speechOf(mood, full)).toBe(line)
  })
})

describe('joinList', () => {
  it.each([
    [[], ''],
    [['Germany'], 'Germany'],
    [['Germany', 'Austria'], 'Germany and Austria'],
    [['Spain', 'Italy', 'France'], 'Spain, Italy and France'],
  ])('%j gives %j', (texts, joined) => {
    expect(joinList(texts)).toBe(joined)
  })
})

describe('boopLines', () => {
  it('come round again after five boops', () => {
    const said = Array.from({ length: 6 }, (_, count) => boopLines[count % boopLines.length])
    expect(said).toEqual(['Back to work.', 'Still watching.', 'Nothing gets past me.', 'Boop noted.', "Deadlines don't blink.", 'Back to work.'])
  })
})
