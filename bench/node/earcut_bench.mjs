// The JavaScript side of bench/bench_mesh.cpp: earcut on the very inputs
// the native kernels get, timed the same way (mean processor time over
// repeated runs after a warm-up). Prints one JSON object of milliseconds
// per run.
//   node earcut_bench.mjs <input.json>
import fs from 'node:fs';
import earcut from 'earcut';

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

// earcut takes one flat coordinate list with the holes' start indices.
function flatten(region) {
  const data = region.outer.slice();
  const holes = [];
  for (const hole of region.holes) {
    holes.push(data.length / 2);
    for (const v of hole) data.push(v);
  }
  return { data, holes };
}

// The same prism as the native extrusion: caps from earcut's triangles,
// two wall triangles per ring edge, into one float array.
function extrude(prepared, z0, z1) {
  let floats = 0;
  const cut = prepared.map(({ data, holes }) => {
    const triangles = earcut(data, holes, 2);
    floats += triangles.length * 6 + data.length * 9;
    return triangles;
  });
  const out = new Float32Array(floats);
  let at = 0;
  const put = (data, i, z) => {
    out[at++] = data[2 * i];
    out[at++] = data[2 * i + 1];
    out[at++] = z;
  };
  prepared.forEach(({ data, holes }, r) => {
    const t = cut[r];
    for (let k = 0; k < t.length; k += 3) {
      put(data, t[k + 2], z1); put(data, t[k], z1); put(data, t[k + 1], z1);
      put(data, t[k + 1], z0); put(data, t[k], z0); put(data, t[k + 2], z0);
    }
    const starts = [0, ...holes, data.length / 2];
    for (let h = 0; h + 1 < starts.length; ++h) {
      for (let i = starts[h]; i < starts[h + 1]; ++i) {
        const j = i + 1 < starts[h + 1] ? i + 1 : starts[h];
        put(data, j, z1); put(data, i, z0); put(data, j, z0);
        put(data, i, z1); put(data, i, z0); put(data, j, z1);
      }
    }
  });
  return out;
}

function time(run, minimumMs = 1000, warmUps = 5, minimumRuns = 10) {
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

const ring = flatten(input.ring);
const bigRing = flatten(input.big_ring);
const manyHoles = flatten(input.many_holes);
const regions = input.regions.map(flatten);
const fixtures = input.fixtures.map(flatten);
let sink = 0;
const result = {
  ring_triangles: earcut(ring.data, ring.holes, 2).length / 3,
  ring_ms: time(() => { sink += earcut(ring.data, ring.holes, 2).length; }),
  big_ring_ms: time(() => { sink += earcut(bigRing.data, bigRing.holes, 2).length; }, 1000, 2, 3),
  many_holes_ms: time(() => { sink += earcut(manyHoles.data, manyHoles.holes, 2).length; }, 1000, 1, 3),
  fixtures_ms: time(() => {
    for (const { data, holes } of fixtures) sink += earcut(data, holes, 2).length;
  }),
  regions_triangulate_ms: time(() => {
    for (const { data, holes } of regions) sink += earcut(data, holes, 2).length;
  }),
  regions_extrude_ms: time(() => { sink += extrude(regions, input.z0, input.z1).length; }),
};
if (sink === 0) throw new Error('nothing was triangulated');
console.log(JSON.stringify(result));
