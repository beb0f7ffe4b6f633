// Figures of the maker geometry program in the real host bootstrap:
// a bare `node -e 1` start beside the program's start (evaluate the
// bundle, compile the WebAssembly core), a 1280 x 1280 keychain build
// beside the same build in the core directly, and each export format.
// Medians of a few runs:  node bench/maker_program_bench.mjs [runs]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';
import { startCore, runCore } from '../geometry/maker/core.js';
import { Host, CORE_GLUE, CORE_WASM, bundledProgram, discPicture } from '../geometry/maker/test/host_support.js';

const runs = Number(process.argv[2] || 5);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const time = async (fn) => {
  const start = performance.now();
  await fn();
  return performance.now() - start;
};

const program = bundledProgram();
const picture = discPicture(1280);
const request = { mode: 'keychain', image: picture, values: { res: '1280' }, _cacheKey: 'bench' };
const figures = { bare: [], start: [], build: [], core: [], svg: [], scad: [], '3mf': [] };
const core = startCore(createRequire(import.meta.url)(CORE_GLUE), fs.readFileSync(CORE_WASM));

for (let i = 0; i < runs; i++) {
  figures.bare.push(await time(() => execFileSync(process.execPath, ['-e', '1'])));
  const host = new Host();
  figures.start.push(await time(() => host.start(program)));
  figures.build.push(await time(() => host.request(request)));
  for (const format of ['svg', 'scad', '3mf']) {
    figures[format].push(await time(() => host.request({ operation: 'export', _cacheKey: 'bench', format })));
  }
  await host.close();
  figures.core.push(await time(() => runCore(core, 'build', { request: { mode: 'keychain', image: picture, values: { res: '1280' } } })));
}
for (const [name, list] of Object.entries(figures)) console.log(name.padEnd(6), median(list).toFixed(1), 'ms');
console.log('start / bare node', (median(figures.start) / median(figures.bare)).toFixed(2));
