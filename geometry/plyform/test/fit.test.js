// Pieces of the first kinds that must fit each other or a bought part:
// the gift lid in its box, the MX switch in the clicker plate, the lamp
// shade in its base's collar and the tea light in its pocket, the frame
// plaque in its stand's slot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildKind } from './support.js';

const near = (a, b, what, tolerance = 0.02) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} is not ${b}`);

// The largest |x| among the part's vertices that pass `keep`.
function reach(positions, keep, axis = 0) {
  let best = -Infinity;
  for (let i = 0; i < positions.length; i += 3) {
    const v = [positions[i], positions[i + 1], positions[i + 2]];
    if (keep(v)) best = Math.max(best, Math.abs(v[axis]));
  }
  return best;
}
const partOf = (answer, mesh, part = mesh) => answer.meshes.find((m) => m.name === mesh).parts.find((p) => p.name === part).positions;

test('gift: the lid skirt sits inside the box walls with the chosen clearance', async () => {
  for (const clearance of [0.1, 0.45]) {
    const answer = await buildKind('gift', 'box', { width: 80, depth: 60, corner: 0, wall: 2, clearance });
    const box = partOf(answer, 'Hộp');
    const lid = partOf(answer, 'Nắp hộp', 'Nắp');
    const inner = reach(box, ([x, , z]) => z > 3 && Math.abs(x) < 39);
    near(inner, 38, 'inside of the box wall');
    near(reach(lid, ([, , z]) => z > 2.5), inner - clearance, `skirt at clearance ${clearance}`);
  }
});

test('clicker: the plate cut-out takes an MX switch, one per key', async () => {
  for (const [variant, keys] of [['mx', 1], ['pad', 3]]) {
    const answer = await buildKind('clicker', variant, { keys, height: 16 });
    const housing = partOf(answer, 'Vỏ clicker', 'Vỏ');
    const hole = (x0) => reach(housing, ([x, y, z]) => z > 15.9 && Math.abs(x - x0) < 7.5 && Math.abs(y) < 7.5, 1);
    for (let i = 0; i < keys; i += 1) near(hole((i - (keys - 1) / 2) * 19.05), 7, `${variant} cut-out ${i}`);
    assert.equal(answer.meshes.filter((m) => m.name.startsWith('Nút')).length, keys);
  }
});

test('lamp: the shade stands in the collar, the tea light fits its pocket', async () => {
  for (const variant of ['lantern', 'dome']) {
    const answer = await buildKind('lamp', variant, { diameter: 90, candle: 38 });
    const base = partOf(answer, 'Đế đèn');
    const shade = partOf(answer, 'Chụp đèn');
    const collar = reach(base, ([x, y, z]) => z > 4.5 && Math.hypot(x, y) < 46);
    const pocket = reach(base, ([x, y, z]) => z > 1 && z < 4.5 && Math.hypot(x, y) < 30);
    const outside = reach(shade, () => true);
    assert.ok(outside <= 45 + 1e-3 && collar - outside > 0.2 && collar - outside < 0.5, `${variant}: shade ${outside} in collar ${collar}`);
    assert.ok(pocket >= 19.4 && pocket < 20, `${variant}: pocket radius ${pocket}`);
  }
});

test('frame: the stand slot holds the plaque with 0.4 mm to spare', async () => {
  for (const thickness of [2, 5]) {
    const answer = await buildKind('frame', 'name', { thickness });
    const stand = partOf(answer, 'Chân đứng');
    // Where the line x = 0, z = 8 (along y) crosses the stand's surface.
    const hits = [];
    for (let i = 0; i < stand.length; i += 9) {
      const c = [0, 3, 6].map((k) => [stand[i + k], stand[i + k + 1], stand[i + k + 2]]);
      const area = (c[1][0] - c[0][0]) * (c[2][2] - c[0][2]) - (c[2][0] - c[0][0]) * (c[1][2] - c[0][2]);
      if (Math.abs(area) < 1e-12) continue;
      const w1 = ((0 - c[0][0]) * (c[2][2] - c[0][2]) - (c[2][0] - c[0][0]) * (8 - c[0][2])) / area;
      const w2 = ((c[1][0] - c[0][0]) * (8 - c[0][2]) - (0 - c[0][0]) * (c[1][2] - c[0][2])) / area;
      if (w1 < 0 || w2 < 0 || w1 + w2 > 1) continue;
      hits.push(c[0][1] + w1 * (c[1][1] - c[0][1]) + w2 * (c[2][1] - c[0][1]));
    }
    const ys = [...new Set(hits.map((y) => y.toFixed(4)))].map(Number).sort((a, b) => a - b);
    assert.equal(ys.length, 4, `surface crossings ${ys}`);
    const inner = ys.slice(1, 3);
    near(inner[inner.length - 1] - inner[0], (thickness + 0.4) / Math.cos((15 * Math.PI) / 180), `slot at thickness ${thickness}`, 0.05);
  }
});
