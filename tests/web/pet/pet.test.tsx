import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Face } from '../../../frontend/pet/face'
import { Pet, petClassName, type PetProps } from '../../../frontend/pet/pet'
import { mount, type Mounted } from '../popover/mount'

let mounted: Mounted

beforeEach(() => {
  // This document has no WebGL: the pet must stand in the painted disc.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null)
  mounted = mount()
})

afterEach(() => {
  mounted.unmount()
  vi.restoreAllMocks()
})

function render(props: PetProps): HTMLElement {
  mounted.render(<Pet {...props} />)
  return mounted.container.firstElementChild as HTMLElement
}

describe('petClassName', () => {
  it.each<{ face: Face; busy: boolean; gl: boolean; free: boolean; logo: boolean; extra?: string; expected: string }>([
    { face: 'idle', busy: false, gl: true, free: true, logo: false, expected: 'orb face-idle wander' },
    { face: 'idle', busy: true, gl: true, free: true, logo: false, expected: 'orb face-busy wander' },
    { face: 'happy', busy: true, gl: true, free: true, logo: false, expected: 'orb face-happy wander' },
    { face: 'idle', busy: false, gl: false, free: true, logo: true, expected: 'orb face-idle no-gl logo-phase' },
    { face: 'worried', busy: false, gl: true, free: true, logo: true, expected: 'orb face-worried wander' },
    { face: 'sleep', busy: false, gl: true, free: true, logo: false, expected: 'orb face-sleep' },
    { face: 'happy', busy: false, gl: true, free: false, logo: false, extra: 'head-pet', expected: 'orb face-happy head-pet' },
  ])('$face busy=$busy gl=$gl free=$free logo=$logo: $expected', ({ face, busy, gl, free, logo, extra, expected }) => {
    expect(petClassName(face, busy, gl, free, logo, extra)).toBe(expected)
  })
})

describe('Pet', () => {
  it('lays out the canvas, the eyes and the logo overlay', () => {
    const pet = render({ mood: 'alert' })
    expect([...pet.children].map((e) => `${e.tagName.toLowerCase()}.${e.getAttribute('class') ?? ''}`)).toEqual([
      'canvas.',
      'div.orb-eyes',
      'svg.orb-logo',
    ])
    expect([...pet.querySelectorAll('.orb-eyes i')].map((e) => e.className)).toEqual(['l', 'r'])
    const logo = pet.querySelector('svg')!
    expect(logo.getAttribute('viewBox')).toBe('47 185 535 261')
    expect(logo.getAttribute('aria-hidden')).toBe('true')
    expect([...logo.querySelectorAll('path')].map((p) => [p.getAttribute('fill'), p.getAttribute('fill-rule')])).toEqual([
      ['#fff', 'evenodd'],
      ['#fff', null],
    ])
  })

  it('without WebGL shows the painted disc and keeps everything else', () => {
    const pet = render({ mood: 'idle' })
    expect(pet.className).toBe('orb face-idle no-gl wander')
  })

  it('is a labelled button only with a boop handler', () => {
    const onBoop = vi.fn()
    let pet = render({ mood: 'happy', onBoop })
    expect(pet.getAttribute('aria-label')).toBe('Fenik')
    expect(pet.getAttribute('role')).toBe('button')
    act(() => pet.click())
    expect(onBoop).toHaveBeenCalledTimes(1)

    pet = render({ mood: 'happy' })
    expect(pet.getAttribute('aria-label')).toBe('Fenik')
    expect(pet.hasAttribute('role')).toBe(false)
    act(() => pet.click())
  })

  it('sizes itself, takes further classes and lets the caller style over it', () => {
    const pet = render({ mood: 'sleep', size: 64, className: 'empty-pet', style: { height: 70, opacity: 0.5 } })
    expect(pet.className).toBe('orb face-sleep no-gl empty-pet')
    expect([pet.style.width, pet.style.height, pet.style.opacity]).toEqual(['64px', '70px', '0.5'])
  })

  it('sizes its canvas by the display, at most twice', () => {
    vi.stubGlobal('devicePixelRatio', 3)
    let pet = render({ mood: 'idle', size: 84 })
    expect(pet.querySelector('canvas')!.width).toBe(168)
    mounted.render(<Pet mood="idle" size={40.3} />)
    pet = mounted.container.firstElementChild as HTMLElement
    expect(pet.querySelector('canvas')!.height).toBe(81)
    vi.stubGlobal('devicePixelRatio', undefined)
    mounted.render(<Pet mood="idle" size={50} />)
    expect(pet.querySelector('canvas')!.width).toBe(50)
    vi.unstubAllGlobals()
  })

  it.each([
    ['idle', false, 'face-idle'],
    ['alert', true, 'face-busy'],
    ['fetch', false, 'face-idle'],
    ['wink', true, 'face-happy'],
    ['worried', false, 'face-worried'],
  ] as const)('shows the mood %s (busy %s) as %s', (mood, busy, faceClass) => {
    expect(render({ mood, busy }).classList.contains(faceClass)).toBe(true)
  })
})
