// Types of ports.mjs for the TypeScript tests that use it.

export declare function freePort(): Promise<number>
export declare function portAnswers(port: number): Promise<boolean>
