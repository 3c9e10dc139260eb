// Types of many-finds.mjs for the TypeScript tests that read it.

import type { FixtureAccount } from './fixture.mjs'

export declare function manyFindsState(now: number, count: number, account?: FixtureAccount, userId?: string): Record<string, unknown>
