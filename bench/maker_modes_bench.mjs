// Figures of the maker program's own modes in the real host bootstrap:
// the default strap and charm-clicker builds of a 1280 x 1280 picture,
// beside the default keychain build of the same picture (the core alone),
// with the time the solid kernel's work adds. Medians of a few runs:
//   node bench/maker_modes_bench.mjs [runs]
import fs from 'node:fs';
import { performance } from 'node:perf_hooks';
import { Host, bundledProgram, discPicture } from '../geometry/maker/test/host_support.js';

const runs = Number(process.argv[2] || 5);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const font = {
  name: 'BeVietnamProBold',
  bytes: fs.readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf').toString('base64'),
};
const picture = discPicture(1280);
const builds = {
  keychain: { mode: 'keychain', image: picture },
  strap: { mode: 'strap', image: picture },
  charmclick: { mode: 'charmclick', image: picture, values: { ccChu: 'ABC' } },
};
const figures = Object.fromEntries(Object.keys(builds).map((name) => [name, []]));
const triangles = {};

const program = bundledProgram();
for (let i = 0; i < runs; i++) {
  const host = new Host();
  await host.start(program);
  for (const [name, request] of Object.entries(builds)) {
    const start = performance.now();
    const reply = await host.request({ ...request, _cacheKey: name + i }, name === 'charmclick' ? [font] : []);
    figures[name].push(performance.now() - start);
    if (!reply.result) throw new Error(name + ': ' + reply.error);
    triangles[name] = reply.result.parts.reduce((sum, p) => sum + p.triangles.length / 9, 0);
  }
  await host.close();
}
const keychain = median(figures.keychain);
for (const [name, list] of Object.entries(figures)) {
  const ms = median(list);
  console.log(
    name.padEnd(11),
    ms.toFixed(1).padStart(8), 'ms',
    String(triangles[name]).padStart(7), 'triangles',
    ' / keychain', (ms / keychain).toFixed(2),
  );
}
