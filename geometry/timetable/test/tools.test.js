// Boards checked with the tools users have: the 3MF read back by lib3mf
// (brelvo-check-3mf of the build) with every part closed, and the board's
// parts written as STL and sliced by PrusaSlicer from the command line.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { FONT, ROOT, defaults, makeEngine, request } from './support.js';

const buildDir = process.env.BRELVO_BUILD_DIR || path.join(ROOT, 'build/release');
const checker = process.env.BRELVO_CHECK_3MF || path.join(buildDir, 'tools/brelvo-check-3mf');
const slicer = '/usr/bin/prusa-slicer';
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'timetable-tools-'));
test.after(() => fs.rmSync(folder, { recursive: true, force: true }));

function stl(part, file) {
  const count = part.position.length / 9;
  const bytes = Buffer.alloc(84 + 50 * count);
  bytes.writeUInt32LE(count, 80);
  for (let t = 0; t < count; t++) {
    for (let k = 0; k < 9; k++) bytes.writeFloatLE(part.position[9 * t + k], 84 + 50 * t + 12 + 4 * k);
  }
  fs.writeFileSync(file, bytes);
}

async function exported(change) {
  const { engine } = makeEngine();
  const s = defaults();
  change(s);
  await engine.run(request(s));
  const { bytes } = await engine.run({ operation: 'export', _cacheKey: 'k1' });
  return { parts: engine.lastParts, bytes };
}

const noChecker = FONT === null || !fs.existsSync(checker) ? 'brelvo-check-3mf or the font is missing' : false;
test('lib3mf reads every part of the board projects, closed', { skip: noChecker }, async () => {
  for (const [name, change] of [
    ['default', () => {}],
    ['cards, holes, song', (s) => { s.monHoc.bat = true; s.treo.bat = true; s.ngan.kieu = 'song'; }],
  ]) {
    const { parts, bytes } = await exported(change);
    const file = path.join(folder, 'board.3mf');
    fs.writeFileSync(file, bytes);
    const report = JSON.parse(execFileSync(checker, [file], { encoding: 'utf8' }));
    // One mesh per placed object, each of its parts a closed shell of its own.
    assert.equal(report.meshes.length, new Set(parts.map((p) => p.group ?? null)).size, name);
    for (const mesh of report.meshes) assert.ok(mesh.manifold, name);
    assert.equal(report.meshes.reduce((sum, mesh) => sum + mesh.triangles, 0), parts.reduce((sum, p) => sum + p.position.length / 9, 0), name);
    assert.equal(report.colours.length, parts.length, name);
  }
});

const noSlicer = FONT === null || !fs.existsSync(slicer) ? 'prusa-slicer or the font is missing' : false;
test('PrusaSlicer slices the board base and the title inlay', { skip: noSlicer }, async () => {
  const { parts } = await exported((s) => { s.treo.bat = true; });
  for (const code of ['nen', 'chu-tieu-de']) {
    const part = parts.find((p) => p.code === code);
    const input = path.join(folder, code + '.stl');
    const output = path.join(folder, code + '.gcode');
    stl(part, input);
    execFileSync(slicer, ['--export-gcode', '--bed-shape', '0x0,400x0,400x400,0x400', '--center', '200,200', '--output', output, input], { stdio: 'pipe' });
    assert.match(fs.readFileSync(output, 'utf8'), /\nG1 /, code);
  }
});
