// A snoozed find that is back in the view ends its snooze; a find just
// snoozed, still in the view while its lots leave the cached state, does not.

import { afterEach, beforeEach, expect, it } from 'vitest'
import { addSnooze, getSnoozes, removeReturnedSnoozes } from '../../../frontend/notifications'
import type { TenderView } from '../../../frontend/core/view-model'
import { useReturnedSnoozes } from '../../../frontend/popover/use-returned-snoozes'
import { findGroup } from './find-group'
import { mount, type Mounted } from './mount'

const ACCOUNT = 'user-1'

function viewOf(...ids: string[]): TenderView {
  return { finds: ids.map((id) => findGroup(id)) } as unknown as TenderView
}

let leaves: (groupId: string) => void
let mounted: Mounted

function Probe({ view }: { view: TenderView }): null {
  leaves = useReturnedSnoozes(ACCOUNT, view)
  return null
}

function show(...ids: string[]): void {
  mounted.render(<Probe view={viewOf(...ids)} />)
}

function snooze(id: string): void {
  leaves(id)
  addSnooze(ACCOUNT, { id, title: `Tender ${id}`, url: '', country: null, until: new Date(Date.now() + 3_600_000).toISOString() })
}

const snoozed = (): string[] => getSnoozes(ACCOUNT).map((entry) => entry.id)

beforeEach(() => {
  window.localStorage.clear()
  mounted = mount()
  show('a', 'b')
})

afterEach(() => {
  mounted.unmount()
  // The store keeps its list for the page's life: end what a test left.
  removeReturnedSnoozes(ACCOUNT, snoozed())
})

it.each([
  { name: 'while what is left of it still carries its name', views: [['a', 'b'], ['a']], kept: ['a'] },
  { name: 'once it has left the view', views: [['a', 'b'], ['b']], kept: ['a'] },
  { name: 'when it comes back after it had left', views: [['a', 'b'], ['b'], ['a', 'b']], kept: [] },
])('a find snoozed in view keeps its snooze $name', ({ views, kept }) => {
  snooze('a')
  for (const ids of views) show(...ids)
  expect(snoozed()).toEqual(kept)
})

it('ends the snooze of a find that was snoozed elsewhere and is now in view', () => {
  addSnooze(ACCOUNT, { id: 'c', title: 'Tender c', url: '', country: null, until: new Date(Date.now() + 3_600_000).toISOString() })
  show('a', 'c')
  expect(snoozed()).toEqual([])
})
