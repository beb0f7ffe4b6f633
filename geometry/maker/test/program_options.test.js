// The options that the native road hands to the program, built by the
// program's engine on the real WebAssembly core: the disc's preset with its
// rounded floor corner, the other disc edges, a keychain ring with a large
// hole or on the text, "Phẳng 2 mặt" on a thin base, and bent, moved and
// smoothed text in a font of the request's own. Every part a closed,
// consistently oriented solid; the disc preset slices.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { realHarness, skipWithoutCore } from './core_support.js';
import { discPicture } from './host_support.js';
import { havePrusa, slices, solidCheck } from './mesh_support.js';

const DEJAVU = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';

function expectSolids(result, label) {
  assert.ok(result.parts.length >= 2, label);
  for (const part of result.parts) {
    const check = solidCheck(part.triangles);
    assert.ok(check.closed && check.oriented, label + ': ' + part.editKey);
    assert.ok(check.volume > 0, label + ': ' + part.editKey);
  }
}

function keys(result) {
  return new Set(result.parts.map((part) => part.editKey));
}

test('the disc preset and its edges are built by the program', { skip: skipWithoutCore }, async () => {
  const harness = realHarness();
  const image = discPicture(160);
  const preset = await harness.run({ mode: 'dia', image, _cacheKey: 'D0' });
  expectSolids(preset, 'preset');
  assert.ok(keys(preset).has('Vach-bo'));
  assert.ok(keys(preset).has('Vach'));
  if (havePrusa) assert.ok(slices(preset.parts.map((part) => part.triangles), 'dia') > 0);
  const cases = [
    [{ diaBoNgoai: 2, diaBoNgoaiKieu: 'vat' }, 'Vach-bo-ngoai'],
    [{ diaBoMieng: 1 }, 'Vach-bo-mieng'],
    [{ diaBoDay: 10, diaBoKieu: 'vat', diaVachDay: 10, diaVachCao: 60, diaBoNgoai: 10, diaBoMieng: 5 }, 'Vach-bo'],
  ];
  for (const [index, [values, key]] of cases.entries()) {
    const result = await harness.run({ mode: 'dia', image, values, _cacheKey: 'D' + (index + 1) });
    expectSolids(result, JSON.stringify(values));
    assert.ok(keys(result).has(key), JSON.stringify(values));
  }
});

test('rings, thin two-faced bodies and text options are built by the program', { skip: skipWithoutCore }, async () => {
  const harness = realHarness();
  const image = discPicture(64);
  const hole = await harness.run({ mode: 'keychain', image, values: { ringInnerD: 8, ringOuterD: 8 }, _cacheKey: 'R1' });
  expectSolids(hole, 'hole');
  assert.match(hole.warnings.join(' '), /nới thành Ø/);
  const thin = await harness.run({ mode: 'keychain', image, values: { artMode: 'phang2', baseH: 0.8 }, _cacheKey: 'P1' });
  expectSolids(thin, 'phang2');
  assert.match(thin.warnings.join(' '), /Phẳng 2 mặt/);

  const text = { s: 'Linh', font: 'Kanit', side: 'bottom' };
  const noFont = await harness.run({ mode: 'keychain', image, text, _cacheKey: 'T0' }).then(
    () => 'built',
    (error) => error.message,
  );
  assert.equal(noFont, 'UNSUPPORTED_FONT');
  if (!fs.existsSync(DEJAVU)) return;
  globalThis.__kvt_font_bytes = { Kanit: new Uint8Array(fs.readFileSync(DEJAVU)) };
  try {
    const options = [
      { values: { ringTren: 'chu' }, text },
      { values: { ringTren: 'chu', ringH: 1 }, text: { ...text, curve: 40 } },
      { values: {}, text: { ...text, offX: -20, offY: 5, plateSmooth: 2, curve: -100 } },
      { values: { ringTren: 'chu' }, text: { ...text, side: 'on' } },
    ];
    for (const [index, { values, text: option }] of options.entries()) {
      const label = JSON.stringify({ values, option });
      const result = await harness.run({ mode: 'keychain', image, values, text: option, _cacheKey: 'T' + (index + 1) });
      expectSolids(result, label);
      assert.ok(keys(result).has('Chu') && keys(result).has('Chu-de'), label);
      if (values.ringH) assert.ok(keys(result).has('Moc-treo'), label);
    }
  } finally {
    delete globalThis.__kvt_font_bytes;
  }
});
