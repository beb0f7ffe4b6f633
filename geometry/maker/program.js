// The maker geometry program, as the geometry host evaluates it: sets up
// its globals, starts the portable maker core from the module bytes it
// carries, and answers every request through `__kvt_build`.
import createBrelvoMaker from 'brelvo-maker-core-glue';
import wasmBytes from 'brelvo-maker-core-wasm';
import manifoldWasm from 'manifold-3d/manifold.wasm';
import { startCore } from './core.js';
import { createEngine } from './engine.js';
import { installGlobals, installShims } from './globals.js';
import { createHarness } from './harness.js';

installGlobals(globalThis);
const core = startCore(createBrelvoMaker, wasmBytes);
installShims(globalThis);
const harness = createHarness(createEngine(core, { manifoldWasm }));

globalThis.__kvt_build = (request) => harness.run(request);
