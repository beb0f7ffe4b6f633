// Bundles the solid kernel program into one script for the geometry host:
// node build.mjs <output .js>. The library's WebAssembly module is not in
// the bundle; the native client hands it over as bytes at start.
import { build } from 'esbuild';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node build.mjs <out.js>');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));

await build({
  entryPoints: [path.join(here, 'program.js')],
  outfile: output,
  bundle: true,
  format: 'iife',
  platform: 'browser',
  target: 'es2022',
  minify: true,
  legalComments: 'none',
  external: ['node:*'],
  define: { 'import.meta.url': 'undefined' },
  logLevel: 'warning',
});
