// Snoozes whose find is back among the view's find groups are over. A find
// just snoozed is still in the view for a moment: its lots leave the cached
// state one decision at a time (each first waits for a fetch in flight to be
// cancelled), and what is left of the group may still carry its name, the id
// of its best lot, which is also the snooze's. Such a find does not count as
// back until it has once been out of the view.

import { useCallback, useEffect, useRef } from 'react'
import type { TenderView } from '../core/view-model'
import { removeReturnedSnoozes } from '../notifications'

// Answers the action that marks a find group as leaving, to be called before
// its snooze is stored.
export function useReturnedSnoozes(account: string, view: TenderView | null): (groupId: string) => void {
  const leaving = useRef(new Set<string>())

  useEffect(() => {
    if (!view) return
    const shown = view.finds.map((group) => group.id)
    const inView = new Set(shown)
    for (const id of leaving.current) if (!inView.has(id)) leaving.current.delete(id)
    removeReturnedSnoozes(account, shown.filter((id) => !leaving.current.has(id)))
  }, [account, view])

  return useCallback((groupId: string) => {
    leaving.current.add(groupId)
  }, [])
}
