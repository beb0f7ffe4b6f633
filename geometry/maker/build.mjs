// Bundles the maker geometry program into one script for the geometry
// host: node build.mjs <maker core glue .js> <maker core .wasm> <output .js>
import { build } from 'esbuild';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [glue, wasm, output] = process.argv.slice(2);
if (!glue || !wasm || !output) {
  console.error('usage: node build.mjs <glue.js> <core.wasm> <out.js>');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));

const coreFiles = {
  name: 'maker-core-files',
  setup(b) {
    b.onResolve({ filter: /^brelvo-maker-core-glue$/ }, () => ({ path: path.resolve(glue) }));
    b.onResolve({ filter: /^brelvo-maker-core-wasm$/ }, () => ({ path: path.resolve(wasm) }));
  },
};

await build({
  entryPoints: [path.join(here, 'program.js')],
  outfile: output,
  bundle: true,
  format: 'iife',
  platform: 'browser',
  target: 'es2022',
  minify: true,
  legalComments: 'none',
  loader: { '.wasm': 'binary' },
  // The maker core's glue and the solid kernel name Node.js modules on
  // paths the host's context never takes.
  external: ['fs', 'path', 'node:*'],
  define: { 'import.meta.url': 'undefined' },
  plugins: [coreFiles],
  logLevel: 'warning',
});
