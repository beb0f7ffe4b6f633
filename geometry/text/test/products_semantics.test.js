// What the main controls do to the keychain and desk text, checked on the
// built parts: heights of the relief styles and tiers, the stencil, colour
// splitting, stands, separation, the secondary line's place and warnings.
import test from 'node:test';
import assert from 'node:assert/strict';
import { buildTextProduct } from '../products.js';
import { bbox, machineFont, preset } from '../testing/support.js';

const font = machineFont();
const build = (over, product = 'moc-khoa') => buildTextProduct({ product, params: { ...preset(product), chu: 'Ab', ...over }, font });
const part = (r, name) => r.parts.find((q) => q.name === name);
const near = (a, b) => Math.abs(a - b) < 1e-3;

test('relief styles: raised, sunk and cut-through letters', async () => {
  const raised = await build({});
  assert.ok(near(part(raised, 'Chữ').z0, 2.4) && near(part(raised, 'Chữ').z1, 3.6));
  const sunk = await build({ kieuNoi: 'chim' });
  assert.ok(part(sunk, 'Chữ').z1 < 2.4, 'sunk letters stay below the base top');
  assert.ok(near(part(sunk, 'Đế').z1, 2.4));
  const stencil = await build({ kieuNoi: 'xuyen' });
  assert.equal(part(stencil, 'Chữ'), undefined);
  assert.ok(near(bbox(stencil.parts).z1, 2.4));
});

test('tiers: bands stack by the base step, tier heights replace the defaults, colour changes are listed', async () => {
  const r = await build({ kieuDe: 'vien-ba', bacNen: 0.5, caoTang: [3, null, 1] });
  assert.deepEqual(r.parts.map((q) => [q.name, q.z0, q.z1]), [
    ['Đế', 0, 3], ['Viền thứ hai', 3, 3.5], ['Viền giữa', 3.5, 4.5], ['Chữ', 4.5, 5.7],
  ]);
  const inlaid = await build({ kieuDe: 'vien-kep', bacNen: 0 });
  assert.ok(near(part(inlaid, 'Viền giữa').z1, 2.4) && part(inlaid, 'Viền giữa').z0 < 2.4);
  const split = await build({ kieuDe: 'vien-kep', bacNen: 0, tachTangMau: true });
  assert.deepEqual(split.measurements.doiMau, [2.4, 2.8]);
});

test('stands stand the desk text up on its stand; without one it lies flat', async () => {
  for (const kieuChan of ['thanh', 'be-bac', 'thang', 'vom', 'hai-chan', 'ong']) {
    const r = await build({ kieuChan }, 'de-ban');
    const stand = part(r, 'Chân đế');
    assert.ok(stand, kieuChan);
    assert.equal(stand.z0, 0, kieuChan);
    const plate = bbox(r.parts.filter((q) => q.name !== 'Chân đế'));
    assert.ok(plate.z1 - plate.z0 > 20, `${kieuChan}: the text stands up`);
    assert.ok(plate.y1 - plate.y0 < 15, `${kieuChan}: the product's thickness lies along y`);
  }
  const flat = await build({ kieuChan: 'khong' }, 'de-ban');
  assert.equal(part(flat, 'Chân đế'), undefined);
  assert.ok(near(bbox(flat.parts).z1, 13));
});

test('separated parts lie beside the base on the bed', async () => {
  const r = await build({ tachRoi: true });
  const base = bbox([part(r, 'Đế')]);
  const letters = bbox([part(r, 'Chữ')]);
  assert.equal(letters.z0, 0);
  assert.ok(letters.x0 >= base.x1 + 4.9);
});

test('the secondary line sits under or over the main text', async () => {
  const under = await build({ chuPhu: 'abc', viTriPhu: 'duoi' });
  const over = await build({ chuPhu: 'abc', viTriPhu: 'tren' });
  const [mu, su] = [bbox([part(under, 'Chữ')]), bbox([part(under, 'Dòng phụ')])];
  const [mo, so] = [bbox([part(over, 'Chữ')]), bbox([part(over, 'Dòng phụ')])];
  assert.ok(su.y1 <= mu.y0 + 0.01 && so.y0 >= mo.y1 - 0.01);
  assert.ok(near(part(under, 'Dòng phụ').z1 - part(under, 'Dòng phụ').z0, 1));
});

test('loose letters without bridges are reported; bridges join them', async () => {
  const loose = await build({ kieuDe: 'khong', chu: 'A\nB', noiManh: false, coVong: false });
  assert.equal(loose.warnings.length, 1);
  const joined = await build({ kieuDe: 'khong', chu: 'A\nB', noiManh: true, coVong: false });
  assert.deepEqual(joined.warnings, []);
  assert.ok(near(bbox(joined.parts).z1, 3.6));
});

test('a hanging tab widens the base on its side; a second tab on the other', async () => {
  const none = bbox((await build({ coVong: false })).parts);
  const left = bbox((await build({ coVong: true, viTriVong: 'trai' })).parts);
  const both = bbox((await build({ coVong: true, viTriVong: 'trai', taiHai: true, viTriVong2: 'phai' })).parts);
  assert.ok(left.x0 < none.x0 - 2 && near(left.x1, none.x1));
  assert.ok(both.x1 > none.x1 + 2);
});
