// Bundles the maker geometry program into one script for the geometry
// host: node build.mjs <maker core glue .js> <maker core .wasm> <output .js>
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleProgram, programArguments } from '../bundle_program.mjs';

const [glue, wasm, output] = programArguments(['glue.js', 'core.wasm', 'out.js']);
const here = path.dirname(fileURLToPath(import.meta.url));

const coreFiles = {
  name: 'maker-core-files',
  setup(b) {
    b.onResolve({ filter: /^brelvo-maker-core-glue$/ }, () => ({ path: path.resolve(glue) }));
    b.onResolve({ filter: /^brelvo-maker-core-wasm$/ }, () => ({ path: path.resolve(wasm) }));
  },
};

// The maker core's glue and the solid kernel name Node.js modules on paths
// the host's context never takes (the default externals).
await bundleProgram({ folder: here, output, wasm: true, plugins: [coreFiles] });
