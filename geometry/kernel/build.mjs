// Bundles the solid kernel program into one script for the geometry host:
// node build.mjs <output .js>. The library's WebAssembly module is not in
// the bundle; the native client hands it over as bytes at start.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleProgram, programArguments } from '../bundle_program.mjs';

const [output] = programArguments(['out.js']);
const here = path.dirname(fileURLToPath(import.meta.url));

await bundleProgram({ folder: here, output, external: ['node:*'] });
