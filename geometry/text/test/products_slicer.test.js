// The STL of every product's default parts slices in PrusaSlicer from the
// command line, and admesh finds nothing to repair in it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildTextProduct } from '../products.js';
import { logoLayout } from '../testing/logo_layout.js';
import { machineFont, preset, stlBytes } from '../testing/support.js';

const font = machineFont();
const have = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
const skip = have('prusa-slicer') && have('admesh') ? false : 'prusa-slicer or admesh is not installed';

const inputs = {
  'moc-khoa': () => ({ product: 'moc-khoa', params: preset('moc-khoa'), font }),
  'de-ban': () => ({ product: 'de-ban', params: preset('de-ban'), font }),
  'logo-cong': () => ({ ...logoLayout(preset('logo-cong'), font), product: 'logo-cong', params: preset('logo-cong'), font }),
};

// One slicer run for all three files keeps the suite short.
test('the default STL of every product slices and needs no repair', { skip }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'text-products-'));
  try {
    const files = [];
    for (const [product, make] of Object.entries(inputs)) {
      const r = await buildTextProduct(make());
      const stl = path.join(dir, `${product}.stl`);
      fs.writeFileSync(stl, stlBytes(r.parts));
      const report = execFileSync('admesh', [stl], { encoding: 'utf8' });
      for (const line of ['Degenerate facets', 'Edges fixed', 'Facets reversed', 'Backwards edges']) {
        assert.match(report, new RegExp(`${line}\\s*:\\s*0\\b`), `${product}: ${line}`);
      }
      files.push(stl);
    }
    const gcode = path.join(dir, 'all.gcode');
    execFileSync('prusa-slicer', ['--export-gcode', '--bed-shape', '0x0,400x0,400x400,0x400', '--output', gcode, ...files], { stdio: 'pipe', timeout: 180000 });
    assert.ok(fs.readFileSync(gcode, 'utf8').includes('G1'), 'no moves in the G-code');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
