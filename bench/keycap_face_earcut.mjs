// The JavaScript side of bench/bench_keycaps.cpp: the npm earcut of the
// geometry programs on the very glyph face the native triangulator gets,
// timed the same way (mean processor time over repeated runs after a
// warm-up). Prints one JSON object of milliseconds per run.
//   node keycap_face_earcut.mjs <earcut.js> <input.json>
import fs from 'node:fs';
import { pathToFileURL } from 'node:url';

const earcut = (await import(pathToFileURL(process.argv[2]).href)).default;
const face = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const data = face.outer.slice();
const holes = [];
for (const hole of face.holes) {
  holes.push(data.length / 2);
  for (const v of hole) data.push(v);
}

function time(run, minimumMs = 1000, warmUps = 3, minimumRuns = 10) {
  for (let i = 0; i < warmUps; ++i) run();
  let runs = 0;
  const start = process.cpuUsage();
  let elapsed = 0;
  while (elapsed < minimumMs || runs < minimumRuns) {
    run();
    ++runs;
    const used = process.cpuUsage(start);
    elapsed = (used.user + used.system) / 1000;
  }
  return elapsed / runs;
}

let sink = 0;
const result = {
  face_triangles: earcut(data, holes, 2).length / 3,
  face_ms: time(() => { sink += earcut(data, holes, 2).length; }),
};
if (sink === 0) throw new Error('nothing was triangulated');
console.log(JSON.stringify(result));
