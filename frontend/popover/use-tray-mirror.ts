// Hands the pet's face, title and busy flag to the menu-bar animator, each
// only when it changed.

import { useEffect } from 'react'
import { trayAnimator, type Face } from '../pet'

export function useTrayMirror(face: Face, title: string, busy: boolean): void {
  useEffect(() => {
    trayAnimator.setFace(face)
    void trayAnimator.setTitle(title)
  }, [face, title])
  useEffect(() => {
    trayAnimator.setBusy(busy)
  }, [busy])
}
