// The six line icons of the cards, the reminders and the settings: drawn on an
// 18 by 18 grid in the current text colour, and hidden from assistive
// technology (the control that holds one carries the label).

import type { ReactElement, ReactNode, SVGProps } from 'react'

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, 'children'> {
  size?: number
  strokeWidth?: number
}

function Icon({ size = 18, strokeWidth = 1.5, children, ...rest }: IconProps & { children: ReactNode }): ReactElement {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 18 18"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      {children}
    </svg>
  )
}

export function CheckIcon(props: IconProps): ReactElement {
  return (
    <Icon {...props}>
      <polyline points="2.75 9.25 6.75 14.25 15.25 3.75" />
    </Icon>
  )
}

export function CrossIcon(props: IconProps): ReactElement {
  return (
    <Icon {...props}>
      <line x1="14" y1="4" x2="4" y2="14" />
      <line x1="4" y1="4" x2="14" y2="14" />
    </Icon>
  )
}

// The box is left open at its lower left, where the arrow's shaft leaves it.
export function OpenExternalIcon(props: IconProps): ReactElement {
  return (
    <Icon {...props}>
      <path d="M4.25 9.25V3.75a2 2 0 0 1 2-2h6a2 2 0 0 1 2 2v9.5a2 2 0 0 1-2 2h-5" />
      <polyline points="7.24 6.75 11.25 6.75 11.25 10.76" />
      <line x1="11.25" y1="6.75" x2="1.75" y2="16.25" />
    </Icon>
  )
}

export function BellIcon(props: IconProps): ReactElement {
  return (
    <Icon {...props}>
      <path d="M3.75 8a5.25 5.25 0 0 1 10.5 0v3.75l1.5 2.5H2.25l1.5-2.5Z" />
      <path d="M7.25 15.25a1.75 1.75 0 0 0 3.5 0" />
    </Icon>
  )
}

export function ChevronIcon(props: IconProps): ReactElement {
  return (
    <Icon {...props}>
      <polyline points="6.5 2.75 12.75 9 6.5 15.25" />
    </Icon>
  )
}

export function MoreIcon(props: IconProps): ReactElement {
  return (
    <Icon {...props}>
      <g fill="currentColor" stroke="none">
        <circle cx="3.25" cy="9" r="1.25" />
        <circle cx="9" cy="9" r="1.25" />
        <circle cx="14.75" cy="9" r="1.25" />
      </g>
    </Icon>
  )
}
