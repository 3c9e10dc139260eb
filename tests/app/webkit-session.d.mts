// Types of webkit-session.mjs for the TypeScript tests that use it.

import type { Client } from 'webdriver'

export declare function requestSession(port: number, executable: string, args: readonly string[], exitFile: string): Promise<Client>
