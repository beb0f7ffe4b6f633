// Test support: the harness with the program's own modes on the real
// WebAssembly maker core and the solid kernel, in this process.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { createEngine } from '../engine.js';
import { createHarness } from '../harness.js';
import { PROGRAM_MODES } from '../modes/index.js';
import { loadSolids } from '../solids.js';
import { sharedCore } from './core_support.js';

const require = createRequire(import.meta.url);

export async function modeHarness() {
  await loadSolids(fs.readFileSync(require.resolve('manifold-3d/manifold.wasm')));
  return createHarness(createEngine(sharedCore(), PROGRAM_MODES));
}
