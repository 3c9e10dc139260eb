// The face's design space: a 200 by 200 square, x to the right, y downwards,
// with the disc centred in it.

export const DESIGN_CENTRE = 100
export const DISC_RADIUS = 80
export const LEFT_EYE_X = 72
export const RIGHT_EYE_X = 128
export const EYE_Y = 100
export const MOUTH_X = 100
export const MOUTH_Y = 128
