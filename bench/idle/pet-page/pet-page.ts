// A page that runs the tray animator and nothing else: the pet's ticks,
// steps, paints and frames without the rest of the application's page.

import { trayAnimator } from '../../../frontend/pet/tray-animator'

void trayAnimator.start()
