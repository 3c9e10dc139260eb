// Types of fixture.mjs for the TypeScript tests that read the fixture.

export interface FixtureAccount {
  readonly email: string
  readonly name: string
  readonly company: string
}

export declare const fixtureAccounts: readonly FixtureAccount[]

export declare function fixtureState(now: number, account?: FixtureAccount, userId?: string): Record<string, unknown>

export declare function searchRunFinds(now: number, run: number): Record<string, unknown>[]
