// A page that listens to "tray:tick" and does nothing else: what the shell's
// tick costs without the pet's painting and frames.

import { listen } from '@platform/event'

void listen('tray:tick', () => undefined)
