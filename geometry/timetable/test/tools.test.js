// Boards checked with the tools users have: the 3MF of each printer loaded
// as Bambu Studio and OrcaSlicer load it, every coloured part a part of its
// object on its slot, read back by lib3mf (brelvo-check-3mf of the build)
// with every part closed and loaded by PrusaSlicer; and the board's parts
// written as STL and sliced by PrusaSlicer from the command line.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { FONT, ROOT, defaults, makeEngine, request } from './support.js';
import { PRUSA_MISSING, prusaSlicerObjects, slicerObjects } from '../../../tests/support/project_checks.mjs';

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

async function exported(change, machine = 'bambu') {
  const { engine } = makeEngine();
  const s = defaults();
  change(s);
  await engine.run(request(s, { machine }));
  const { bytes } = await engine.run({ operation: 'export', _cacheKey: 'k1' });
  return { parts: engine.lastParts, bytes };
}

// The default board of each printer, exported once for every test here.
const defaultBoards = new Map();
function defaultBoard(machine) {
  if (!defaultBoards.has(machine)) defaultBoards.set(machine, exported(() => {}, machine));
  return defaultBoards.get(machine);
}

// The print objects of a board, in order of first appearance, each with
// its parts as a slicer lists them.
function printObjects(parts) {
  const groups = new Map();
  for (const part of parts) {
    const key = part.group ?? null;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push([part.name, part.slot || 1, part.position.length / 9, true]);
  }
  return [...groups.values()];
}

test('both printers\' board projects load in Bambu Studio and OrcaSlicer with every coloured part on its slot', { skip: FONT === null && 'the font is missing' }, async (t) => {
  for (const machine of ['bambu', 'u1']) {
    const { parts, bytes } = await defaultBoard(machine);
    const objects = slicerObjects(bytes);
    assert.deepEqual(objects.map((object) => object.parts), printObjects(parts), machine);
    assert.ok(objects.some((object) => new Set(object.parts.map(([, slot]) => slot)).size > 1), machine + ': an object of several filaments');
    await t.test(machine + ': PrusaSlicer loads every part', { skip: PRUSA_MISSING }, () => {
      assert.deepEqual(prusaSlicerObjects(bytes).map((object) => object.facets), parts.map((part) => part.position.length / 9));
    });
  }
});

const noChecker = FONT === null || !fs.existsSync(checker) ? 'brelvo-check-3mf or the font is missing' : false;
test('lib3mf reads every part of the board projects, closed', { skip: noChecker }, async () => {
  for (const [name, change] of [
    ['default', null],
    ['cards, holes, song', (s) => { s.monHoc.bat = true; s.treo.bat = true; s.ngan.kieu = 'song'; }],
  ]) {
    const { parts, bytes } = await (change ? exported(change) : defaultBoard('bambu'));
    const file = path.join(folder, 'board.3mf');
    fs.writeFileSync(file, bytes);
    const report = JSON.parse(execFileSync(checker, [file], { encoding: 'utf8' }));
    // One mesh per part, each a closed shell of its own with its colour.
    assert.deepEqual(report.meshes.map((mesh) => [mesh.name, mesh.triangles, mesh.manifold]), parts.map((p) => [p.name, p.position.length / 9, true]), name);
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
