// The default STL of two kinds, written as the page writes it (every part
// of every mesh moved by its layout offset), needs no repair in admesh and
// slices in PrusaSlicer from the command line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildKind } from './support.js';

const have = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
const skip = have('prusa-slicer') && have('admesh') ? false : 'prusa-slicer or admesh is not installed';

// Binary STL: 80 zero bytes, the count, per triangle its unit normal, the
// nine coordinates and two zero bytes.
function stlOf(lists) {
  const count = lists.reduce((n, l) => n + l.length / 9, 0);
  const bytes = Buffer.alloc(84 + count * 50);
  bytes.writeUInt32LE(count, 80);
  let at = 84;
  for (const p of lists) {
    for (let i = 0; i < p.length; i += 9) {
      const u = [p[i + 3] - p[i], p[i + 4] - p[i + 1], p[i + 5] - p[i + 2]];
      const v = [p[i + 6] - p[i], p[i + 7] - p[i + 1], p[i + 8] - p[i + 2]];
      const n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
      const length = Math.hypot(...n) || 1;
      n.forEach((c, k) => bytes.writeFloatLE(c / length, at + k * 4));
      for (let k = 0; k < 9; k += 1) bytes.writeFloatLE(p[i + k], at + 12 + k * 4);
      at += 50;
    }
  }
  return bytes;
}

function placed(answer) {
  return answer.meshes.flatMap((mesh) => {
    const [ox, oy, oz] = mesh.layoutOffset ?? [0, 0, 0];
    return (mesh.parts ?? [mesh]).map((part) => ({
      name: `${mesh.name}-${part.name}`,
      positions: part.positions.map((value, i) => value + [ox, oy, oz][i % 3]),
    }));
  });
}

test('two kinds\' default STL need no repair and slice', { skip }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plyform-slice-'));
  try {
    const files = [];
    for (const [kind, variant] of [['keychain', 'name'], ['qr', 'plate']]) {
      const parts = placed(await buildKind(kind, variant));
      parts.forEach((part, i) => {
        const stl = path.join(dir, `${kind}-part${i}.stl`);
        fs.writeFileSync(stl, stlOf([part.positions]));
        const report = execFileSync('admesh', [stl], { encoding: 'utf8' });
        for (const line of ['Degenerate facets', 'Edges fixed', 'Facets reversed', 'Backwards edges']) {
          assert.match(report, new RegExp(`${line}\\s*:\\s*0\\b`), `${kind}/${part.name}: ${line}`);
        }
      });
      const whole = path.join(dir, `${kind}.stl`);
      fs.writeFileSync(whole, stlOf(parts.map((p) => p.positions)));
      files.push(whole);
    }
    const gcode = path.join(dir, 'all.gcode');
    execFileSync('prusa-slicer', ['--export-gcode', '--bed-shape', '0x0,400x0,400x400,0x400', '--output', gcode, ...files], {
      stdio: 'pipe',
      timeout: 180000,
      env: { ...process.env, HOME: dir },
    });
    assert.ok(fs.readFileSync(gcode, 'utf8').includes('G1'), 'no moves in the G-code');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
