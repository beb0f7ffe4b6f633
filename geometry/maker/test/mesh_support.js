// Test support: checks of a flat triangle list as a printable solid, a
// binary STL writer, and PrusaSlicer from the command line.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// {closed, oriented, volume}: every edge shared by exactly two triangles
// that run it in opposite directions; the signed volume.
export function solidCheck(t) {
  const key = (i) => t[i] + ',' + t[i + 1] + ',' + t[i + 2];
  const edges = new Map();
  let volume = 0;
  for (let i = 0; i < t.length; i += 9) {
    const corners = [key(i), key(i + 3), key(i + 6)];
    for (let k = 0; k < 3; k++) {
      const a = corners[k];
      const b = corners[(k + 1) % 3];
      const forward = a + '>' + b;
      edges.set(forward, (edges.get(forward) || 0) + 1);
    }
    const [ax, ay, az, bx, by, bz, cx, cy, cz] = t.slice(i, i + 9);
    volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
  }
  let oriented = true;
  let closed = true;
  for (const [edge, count] of edges) {
    const [a, b] = edge.split('>');
    const back = edges.get(b + '>' + a) || 0;
    if (count !== 1) oriented = false;
    if (back === 0) closed = false;
  }
  return { closed, oriented, volume };
}

export function writeStl(file, triangles) {
  const count = triangles.length / 9;
  const bytes = Buffer.alloc(84 + count * 50);
  bytes.writeUInt32LE(count, 80);
  for (let i = 0; i < count; i++) {
    for (let k = 0; k < 9; k++) bytes.writeFloatLE(triangles[i * 9 + k], 84 + i * 50 + 12 + k * 4);
  }
  fs.writeFileSync(file, bytes);
}

export const PRUSA = '/usr/bin/prusa-slicer';
export const OPENSCAD = '/usr/bin/openscad';
export const havePrusa = fs.existsSync(PRUSA);

// Slices one STL of the given triangle lists; answers the G-code's length.
export function slices(triangleLists, name = 'parts') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'maker-slice-'));
  try {
    const stl = path.join(dir, name + '.stl');
    const gcode = path.join(dir, name + '.gcode');
    writeStl(stl, triangleLists.flat());
    // A bed large enough for the largest product, coarse layers and sparse
    // fill: the question is whether the solids slice, not how well.
    const quick = ['--bed-shape', '0x0,800x0,800x800,0x800', '--max-print-height', '300', '--layer-height', '0.3',
      '--first-layer-height', '0.3', '--fill-density', '5%', '--perimeters', '1'];
    execFileSync(PRUSA, ['--export-gcode', ...quick, '--output', gcode, stl], {
      stdio: 'pipe',
      env: { ...process.env, HOME: dir },
    });
    const text = fs.readFileSync(gcode, 'utf8');
    return text.includes('G1 ') ? text.length : 0;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
