// Test support: the harness with the program's own modes on the real
// WebAssembly maker core and the solid kernel, in this process.
import { createEngine } from '../engine.js';
import { createHarness } from '../harness.js';
import { loadSolids } from '../solid.js';
import { sharedCore } from './core_support.js';

export async function modeHarness() {
  await loadSolids();
  return createHarness(createEngine(sharedCore()));
}
