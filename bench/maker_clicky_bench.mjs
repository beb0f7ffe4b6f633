// Figures of the MX keycap mode in the real host bootstrap: the default
// build of a 1280 x 1280 picture with its switch assembly in a fresh host,
// beside its face alone (the same picture as the keychain plate the core
// makes for it, also in a fresh host), a second build in the same host,
// and the program's start with the solid kernel.
// Medians of a few runs:  node bench/maker_clicky_bench.mjs [runs]
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';
import { startCore, runCore } from '../geometry/maker/core.js';
import { faceValues } from '../geometry/maker/modes/clicky.js';
import { resolveValues } from '../geometry/maker/checks.js';
import { Host, CORE_GLUE, CORE_WASM, bundledProgram, discPicture } from '../geometry/maker/test/host_support.js';

const runs = Number(process.argv[2] || 5);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const time = async (fn) => {
  const start = performance.now();
  const value = await fn();
  return [performance.now() - start, value];
};

const program = bundledProgram();
const picture = discPicture(1280);
const values = { res: '1280' };
const request = { mode: 'clicky', image: picture, values, assembly: {}, _cacheKey: 'bench' };
const faceOnly = { ...faceValues(resolveValues('clicky', values)) };
const face = { mode: 'keychain', image: picture, values: faceOnly, _cacheKey: 'face' };
const figures = { start: [], clicky: [], rebuild: [], face: [], core: [] };
const core = startCore(createRequire(import.meta.url)(CORE_GLUE), fs.readFileSync(CORE_WASM));
let triangles = 0;

for (let i = 0; i < runs; i++) {
  const host = new Host();
  figures.start.push((await time(() => host.start(program)))[0]);
  const [first, reply] = await time(() => host.request(request));
  if (!reply.result) throw new Error(reply.error);
  triangles = reply.result.parts.reduce((sum, p) => sum + p.triangles.length / 9, 0);
  figures.clicky.push(first);
  figures.rebuild.push((await time(() => host.request({ ...request, _cacheKey: 'again' })))[0]);
  await host.close();
  const plain = new Host();
  await plain.start(program);
  figures.face.push((await time(() => plain.request(face)))[0]);
  await plain.close();
  const { _cacheKey, ...plainFace } = face;
  figures.core.push((await time(() => runCore(core, 'build', { request: plainFace })))[0]);
}
for (const [name, list] of Object.entries(figures)) console.log(name.padEnd(8), median(list).toFixed(1), 'ms');
console.log('triangles', triangles);
console.log('clicky / face in the host', (median(figures.clicky) / median(figures.face)).toFixed(2));
