export const CORPUS_FOLDER: string;
export function seedFiles(reader: string): { name: string; bytes: Uint8Array<ArrayBuffer> }[];
export function regressionFiles(reader: string): { name: string; bytes: Uint8Array<ArrayBuffer> }[];
export function mutate(seed: Uint8Array, edits: ReadonlyArray<readonly [number, number, number, number]>, words?: readonly string[]): Uint8Array<ArrayBuffer>;
export function propertyRuns(runs: number): { numRuns: number; interruptAfterTimeLimit?: number; markInterruptAsFailure?: boolean };
// `fc` is the caller's fast-check module.
export function checkRuns(fc: unknown, name: string, property: unknown, runs: number): Promise<void>;
