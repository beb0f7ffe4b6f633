// Bundles the text geometry program into one script for the geometry host,
// with the solid library's module bytes inside: node build.mjs <output .js>
import { build } from 'esbuild';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node build.mjs <out.js>');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const manifoldWasm = path.join(here, '..', 'node_modules', 'manifold-3d', 'manifold.wasm');

// The module bytes replace the plain Node.js stand-in.
const carriedWasm = {
  name: 'manifold-wasm',
  setup(b) {
    b.onLoad({ filter: /manifold_source\.js$/ }, () => ({
      contents: `import bytes from ${JSON.stringify(manifoldWasm)}; export const manifoldWasm = bytes;`,
      loader: 'js',
      resolveDir: here,
    }));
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
  external: ['fs', 'path', 'stream', 'string_decoder', 'node:*', 'module', 'url', 'worker_threads'],
  define: { 'import.meta.url': 'undefined' },
  plugins: [carriedWasm],
  logLevel: 'warning',
});
