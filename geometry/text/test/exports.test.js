// The exports of each product's default build, read with the tools users
// have: the 3MF by lib3mf (tools/brelvo-check-3mf of the build tree) with every
// part closed, the STL sliced by PrusaSlicer, the SVG read back by the
// program's own SVG reader.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { readSvgLogo } from '../svg_logo.js';
import { resetTextProgram, runTextRequest } from '../text_program.js';
import { fontBytes, ROOT } from './support.js';

const BUILD_DIR = process.env.BRELVO_BUILD_DIR || path.join(ROOT, 'build/release');
const CHECK_3MF = path.join(BUILD_DIR, 'tools', 'brelvo-check-3mf');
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

    let read = null;
    await t.test('lib3mf reads every part back', { skip: !fs.existsSync(CHECK_3MF) && 'brelvo-check-3mf is not built' }, () => {
      const file = path.join(work, product + '.3mf');
      fs.writeFileSync(file, files['3mf']);
      read = JSON.parse(execFileSync(CHECK_3MF, [file], { encoding: 'utf8' }));
      // One mesh of all the parts (one build object), every triangle of the
      // STL in it, every part's colour in the package.
      assert.equal(read.meshes.length, 1);
      assert.equal(read.meshes[0].triangles, triangles);
      assert.deepEqual(read.colours, result.parts.map((part) => part.color.toLowerCase()));
    });
    // Corners meet only at equal positions: a sub-micrometre edge of a
    // product mesh stays an edge.
    await t.test('every object is closed in the 3MF', { skip: !fs.existsSync(CHECK_3MF) && 'brelvo-check-3mf is not built' }, () => {
      for (const mesh of read.meshes) assert.equal(mesh.manifold, true, mesh.name);
    });

    await t.test('PrusaSlicer slices the STL', { skip: !fs.existsSync(PRUSA) && 'prusa-slicer is not installed' }, () => {
      const gcode = path.join(work, product + '.gcode');
      execFileSync(PRUSA, ['--export-gcode', '--output', gcode, stlFile], { stdio: 'pipe' });
      assert.ok(fs.readFileSync(gcode, 'utf8').includes('G1 '));
    });
  });
}
