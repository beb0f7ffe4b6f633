// Bundles the timetable geometry program into one script for the geometry
// host: node build.mjs <output .js>. The board font list comes from the
// built-in timetable catalogue; the Manifold WebAssembly module is not
// bundled (the build sends it with every request).
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node build.mjs <out.js>');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const catalog = path.resolve(here, '../../src/timetable/timetable_catalog.json');

const fontList = {
  name: 'timetable-fonts',
  setup(b) {
    b.onResolve({ filter: /^brelvo-timetable-fonts$/ }, () => ({ path: catalog, namespace: 'timetable-fonts' }));
    b.onLoad({ filter: /.*/, namespace: 'timetable-fonts' }, () => {
      const { fonts } = JSON.parse(fs.readFileSync(catalog, 'utf8'));
      const list = fonts.map(({ ma, tep }) => ({ ma, tep }));
      return { contents: 'export const fonts = ' + JSON.stringify(list) + ';', loader: 'js' };
    });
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
  external: ['fs', 'path', 'node:*'],
  define: { 'import.meta.url': 'undefined' },
  plugins: [fontList],
  logLevel: 'warning',
});
