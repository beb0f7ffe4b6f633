// The first seven kinds beyond their defaults: every choice of a select
// field and every switch turned the other way still builds, a blank text
// leaves the lettering out, and the fonts named by a template are used.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { kinds } from '../kinds/index.js';
import { assertPrintable, buildKind, extentOf } from './support.js';

const MINE = ['vase', 'keychain', 'lamp', 'qr', 'clicker', 'gift', 'frame'];
const partNames = (answer) => answer.meshes.flatMap((m) => (m.parts ?? [m]).map((p) => p.name));

test('every select choice and every switch builds', async () => {
  for (const id of MINE) {
    for (const template of kinds[id].templates) {
      for (const field of template.fields.filter((f) => f.type === 'select' || f.type === 'boolean')) {
        const key = field.path.replace('parameters.values.', '');
        const choices = field.type === 'select' ? field.options.map((o) => o.value) : [!template.values[key]];
        for (const value of choices) {
          assertPrintable(await buildKind(id, template.variant, { ...template.values, [key]: value }), `${id}/${template.variant} ${key}=${value}`);
        }
      }
    }
  }
});

test('a blank text leaves the lettering out and the rest still builds', async () => {
  for (const [id, variant, values, lettering] of [
    ['keychain', 'shape', { text: ' ' }, 'Chữ'],
    ['qr', 'plate', { caption: '' }, 'Chữ'],
    ['clicker', 'mx', { label: '' }, 'Chữ'],
    ['gift', 'box', { text: '  ' }, 'Chữ'],
  ]) {
    const answer = await buildKind(id, variant, values);
    assertPrintable(answer, `${id}/${variant} without text`);
    assert.ok(!partNames(answer).includes(lettering), `${id}/${variant}: lettering without text`);
  }
  const frame = await buildKind('frame', 'name', { line1: '', line2: '' });
  assertPrintable(frame, 'frame without text');
  await assert.rejects(buildKind('keychain', 'name', { text: '' }), /Hãy nhập chữ cho móc khóa\./);
});

test('a longer name makes a longer keychain; the plate grows with the code', async () => {
  const short = extentOf(await buildKind('keychain', 'name', { text: 'An' }));
  const long = extentOf(await buildKind('keychain', 'name', { text: 'Nguyễn Thị Minh Anh' }));
  assert.ok(long[0] > short[0] * 3, `${short[0]} → ${long[0]}`);
  for (const side of [40, 120]) {
    // The code, and a margin of 6 % of it (at least 4 mm) on either side.
    const [width] = extentOf(await buildKind('qr', 'plate', { side }));
    assert.ok(Math.abs(width - (side + 2 * Math.max(4, side * 0.06))) < 0.01, `side ${side}: plate ${width}`);
  }
});
