// The exports of each product's default build, read with the tools users
// have: the 3MF as Bambu Studio and OrcaSlicer load it, by lib3mf
// (tools/brelvo-check-3mf of the build tree) with every part closed and by
// PrusaSlicer, the STL sliced by PrusaSlicer, the SVG read back by the
// program's own SVG reader.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { readSvgLogo } from '../svg_logo.js';
import { resetTextProgram, runTextRequest } from '../text_program.js';
import { fontBytes } from './support.js';
import { LIB3MF_MISSING, PRUSA_MISSING, lib3mfRead, prusaSlicerObjects, slicerObjects } from '../../../tests/support/project_checks.mjs';

const PRUSA = '/usr/bin/prusa-slicer';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'text-exports-'));

globalThis.__kvt_font_bytes = Object.freeze({ 'BeVietnamProBold.ttf': fontBytes() });

async function buildAndExport(product) {
  resetTextProgram();
  const key = 'key-' + product;
  const result = await runTextRequest({ _cacheKey: key, parameters: { product }, revision: 1 });
  const files = {};
  for (const format of ['stl', '3mf', 'svg']) {
    files[format] = (await runTextRequest({ _cacheKey: key, format, operation: 'export' })).bytes;
  }
  return { result, files };
}

for (const product of ['moc-khoa', 'de-ban', 'logo-cong']) {
  test(`${product}: STL, 3MF and SVG of the default build`, async (t) => {
    const { result, files } = await buildAndExport(product);
    const triangles = result.parts.reduce((sum, part) => sum + part.triangles.length / 9, 0);
    const stlFile = path.join(work, product + '.stl');
    fs.writeFileSync(stlFile, files.stl);
    assert.equal(files.stl.length, 84 + 50 * triangles);
    const svgText = new TextDecoder().decode(files.svg);
    assert.ok(readSvgLogo(svgText).manh.length > 0);

    // Bambu Studio and OrcaSlicer load one print object whose parts are
    // the build's parts, each colour on a filament of its own.
    const colours = [...new Set(result.parts.map((part) => part.color.toLowerCase()))];
    const expected = result.parts.map((part) => [part.name, colours.indexOf(part.color.toLowerCase()) + 1, part.triangles.length / 9, true]);
    assert.deepEqual(slicerObjects(files['3mf']), [{ name: 'brelvo', parts: expected }]);
    if (product === 'moc-khoa') assert.equal(colours.length, 2);

    // Corners meet only at equal positions: a sub-micrometre edge of a
    // product mesh stays an edge, and every part is closed.
    await t.test('lib3mf reads every part back, closed, with its colour', { skip: LIB3MF_MISSING }, () => {
      const read = lib3mfRead(files['3mf']);
      assert.deepEqual(read.meshes.map((mesh) => [mesh.name, mesh.triangles, mesh.manifold]), expected.map(([name, , count]) => [name, count, true]));
      assert.deepEqual(read.colours, result.parts.map((part) => part.color.toLowerCase()));
    });
    await t.test('PrusaSlicer loads the 3MF', { skip: PRUSA_MISSING }, () => {
      assert.equal(prusaSlicerObjects(files['3mf']).length, result.parts.length);
    });

    await t.test('PrusaSlicer slices the STL', { skip: !fs.existsSync(PRUSA) && 'prusa-slicer is not installed' }, () => {
      const gcode = path.join(work, product + '.gcode');
      execFileSync(PRUSA, ['--export-gcode', '--output', gcode, stlFile], { stdio: 'pipe' });
      assert.ok(fs.readFileSync(gcode, 'utf8').includes('G1 '));
    });
  });
}
