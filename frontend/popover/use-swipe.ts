// The pointer side of a find card's swipe: a press becomes a horizontal drag
// that moves the card (and takes or passes when released far enough) or a
// vertical one that leaves the card still for the panel to scroll.

import { useCallback, useEffect, useRef, useState, type PointerEvent } from 'react'
import { lockAxis, swipeDecision, type Axis, type SwipeDecision } from './swipe'

interface DragStart {
  pointerId: number
  x: number
  y: number
  axis: Axis | null
}

export interface SwipeHandlers {
  onPointerDown: (event: PointerEvent<HTMLElement>) => void
  onPointerMove: (event: PointerEvent<HTMLElement>) => void
  onPointerUp: (event: PointerEvent<HTMLElement>) => void
  onPointerCancel: (event: PointerEvent<HTMLElement>) => void
}

export interface Swipe {
  // CSS pixels, negative to the left.
  offset: number
  held: boolean
  handlers: SwipeHandlers
  // Whether the current press turned into a horizontal drag: the click its
  // release makes must not count as a click.
  dragged: () => boolean
  // Ends a drag where it stands (the card leaves from there).
  letGo: () => void
  // Ends a drag and puts the card back in place.
  springBack: () => void
}

const PRIMARY_BUTTON = 0

function pressedInsideButton(event: PointerEvent<HTMLElement>): boolean {
  return event.target instanceof Element && event.target.closest('button') !== null
}

export function useSwipe(onDecide: (decision: SwipeDecision) => void): Swipe {
  const [offset, setOffset] = useState(0)
  const [held, setHeld] = useState(false)
  const start = useRef<DragStart | null>(null)
  const draggedRef = useRef(false)
  const forgetDrag = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  useEffect(() => () => clearTimeout(forgetDrag.current), [])

  // The click a release makes is dispatched right after the release, in the
  // same task: the flag lasts until that click has been handled, so that a
  // later Enter or click on the title counts again.
  const endGesture = (): void => {
    if (!draggedRef.current) return
    clearTimeout(forgetDrag.current)
    forgetDrag.current = setTimeout(() => {
      draggedRef.current = false
    }, 0)
  }

  const letGo = useCallback(() => {
    start.current = null
    setHeld(false)
  }, [])

  const springBack = useCallback(() => {
    start.current = null
    setHeld(false)
    setOffset(0)
  }, [])

  const onPointerDown = (event: PointerEvent<HTMLElement>): void => {
    if (event.button !== PRIMARY_BUTTON || pressedInsideButton(event)) return
    start.current = { pointerId: event.pointerId, x: event.clientX, y: event.clientY, axis: null }
    clearTimeout(forgetDrag.current)
    draggedRef.current = false
  }

  const onPointerMove = (event: PointerEvent<HTMLElement>): void => {
    const drag = start.current
    if (!drag || drag.pointerId !== event.pointerId) return
    const dx = event.clientX - drag.x
    const dy = event.clientY - drag.y
    if (drag.axis === null) {
      drag.axis = lockAxis(dx, dy)
      if (drag.axis === 'x') {
        // Keeps the moves coming when the pointer leaves the card.
        event.currentTarget.setPointerCapture?.(event.pointerId)
        setHeld(true)
        draggedRef.current = true
      }
    }
    if (drag.axis === 'x') setOffset(dx)
  }

  const onPointerUp = (event: PointerEvent<HTMLElement>): void => {
    const drag = start.current
    if (!drag || drag.pointerId !== event.pointerId) return
    start.current = null
    if (drag.axis !== 'x') return
    endGesture()
    const decision = swipeDecision(event.clientX - drag.x)
    if (decision) onDecide(decision)
    else springBack()
  }

  const onPointerCancel = (event: PointerEvent<HTMLElement>): void => {
    const drag = start.current
    if (!drag || drag.pointerId !== event.pointerId) return
    endGesture()
    springBack()
  }

  return {
    offset,
    held,
    handlers: { onPointerDown, onPointerMove, onPointerUp, onPointerCancel },
    dragged: () => draggedRef.current,
    letGo,
    springBack,
  }
}
