// The timetable geometry program, as the geometry host evaluates it: the
// Manifold binding (its WebAssembly module arrives with each build as the
// font entry "__manifold.wasm"), opentype.js for the fonts, and the entry
// `__kvt_build` over the engine.
import manifoldFactory from 'manifold-3d/manifold.js';
import opentype from 'opentype.js';
import { fonts } from 'brelvo-timetable-fonts';
import { createTimetableEngine } from './engine.js';

const engine = createTimetableEngine({
  manifoldFactory,
  parseFont: (buffer) => opentype.parse(buffer),
  fontList: fonts,
});

globalThis.__kvt_build = (request) => engine.run(request);
