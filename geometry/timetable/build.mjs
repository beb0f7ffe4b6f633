// Bundles the timetable geometry program into one script for the geometry
// host: node build.mjs <output .js>. The board font list comes from the
// built-in timetable catalogue; the Manifold WebAssembly module is not
// bundled (the build sends it with every request).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleProgram, programArguments } from '../bundle_program.mjs';

const [output] = programArguments(['out.js']);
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

await bundleProgram({ folder: here, output, plugins: [fontList] });
