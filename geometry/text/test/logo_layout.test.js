// The curved logo's flat layout: which layers appear, where the picture,
// outline, QR frame and plate go, and the final centring.
import assert from 'node:assert/strict';
import test from 'node:test';
import { area, bounds, intersection, joinBounds } from '../clip.js';
import { layoutLogoLayers, NOTHING_TO_LAY_OUT } from '../logo_layout.js';
import { vietQrPayload } from '../qr.js';
import { readSvgLogo } from '../svg_logo.js';
import { loadFont, preset, svg } from './support.js';

const font = loadFont();
const picture = readSvgLogo(svg('<rect x="0" y="0" width="20" height="10" fill="#ff0000"/><rect x="20" y="0" width="20" height="10" fill="#00ff00"/>'));
const qr = { ma: vietQrPayload('970448', '123456', 'Logo') };

function layout(changes, svgLogo = null, code = null) {
  return layoutLogoLayers(preset('logo-cong', changes), svgLogo, code, font, font);
}

const near = (a, b, tolerance = 1e-3) => Math.abs(a - b) <= tolerance;
const allBounds = (result) => bounds(result.mang.flatMap((layer) => layer.paths));
const layerBounds = (result, tag) => bounds(result.mang.find((layer) => layer.nguon === tag).paths);

test('layers in their order, named', () => {
  const rows = [
    [{}, null, null, ['chu']],
    [{ chuPhu: 'Dòng phụ' }, null, null, ['chu', 'chuphu']],
    [{ chuPhu: '   ' }, picture, null, ['chu', 'svg0', 'svg1']],
    [{ netVien: 1, chuPhu: 'x' }, picture, null, ['chu', 'chuphu', 'svg0', 'svg1', 'vien']],
    [{ netVien: 0 }, picture, null, ['chu', 'svg0', 'svg1']],
    [{ viTriSvg: 'rieng', netVien: 1 }, picture, null, ['svg0', 'svg1']],
    [{ viTriSvg: 'rieng', netVien: 1, vienChiChu: false }, picture, null, ['svg0', 'svg1', 'vien']],
    [{ chu: '  \n ', chuPhu: 'phụ' }, picture, null, ['svg0', 'svg1']],
    [{ coQR: true }, null, qr, ['chu', 'qr']],
    [{ coQR: false }, null, qr, ['chu']],
  ];
  for (const [changes, svgLogo, code, tags] of rows) {
    const result = layout(changes, svgLogo, code);
    assert.deepEqual(result.mang.map((layer) => layer.nguon), tags, JSON.stringify(changes));
    assert.equal(result.tamQr === null, !tags.includes('qr'));
  }
  const names = layout({ chuPhu: 'x', netVien: 1, coQR: true }, picture, qr).mang.map((layer) => layer.ten);
  assert.deepEqual(names, ['Chữ', 'Dòng phụ', 'Mảng 1', 'Mảng 2', 'Nét viền', 'Ô QR']);
});

test('nothing to lay out', () => {
  assert.throws(() => layout({ chu: '   ' }), { message: NOTHING_TO_LAY_OUT });
  assert.throws(() => layout({ viTriSvg: 'rieng' }), { message: NOTHING_TO_LAY_OUT });
});

test('centred on x = 0, lowest point on y = 0, whatever the inputs', () => {
  const rows = [
    [{}, null, null],
    [{ uonCong: 40, nghieng: 12, luanPhien: 6, chuPhu: 'Phụ', viTriPhu: 'tren', canhPhu: 'phai' }, picture, qr],
    [{ huongChu: 'doc', viTriSvg: 'duoi', netVien: 2, vienChiChu: false, coQR: true, viTriQR: 'tren' }, picture, qr],
    [{ viTriSvg: 'rieng' }, picture, null],
  ];
  for (const [changes, svgLogo, code] of rows) {
    const b = allBounds(layout(changes, svgLogo, code));
    assert.ok(near(b.x0 + b.x1, 0, 2e-4), JSON.stringify(b));
    assert.ok(near(b.y0, 0), JSON.stringify(b));
  }
});

test('the picture: its height, its side and its gap', () => {
  for (const side of ['trai', 'phai', 'tren', 'duoi']) {
    const result = layout({ viTriSvg: side, caoSvg: 12, kheSvg: 5 }, picture);
    const text = layerBounds(result, 'chu');
    const pic = joinBounds(layerBounds(result, 'svg0'), layerBounds(result, 'svg1'));
    assert.ok(near(pic.cao, 12), side);
    assert.ok(near(pic.rong, 48), side);
    const gap = { trai: text.x0 - pic.x1, phai: pic.x0 - text.x1, tren: pic.y0 - text.y1, duoi: text.y0 - pic.y1 }[side];
    assert.ok(near(gap, 5), side + ' gap ' + gap);
  }
  // Alone, the picture keeps its own shape and only moves with the centring.
  const alone = layout({ viTriSvg: 'rieng', caoSvg: 10 }, picture);
  const a = layerBounds(alone, 'svg0');
  assert.ok(near(a.x0, -20) && near(a.x1, 0) && near(a.y0, 0) && near(a.y1, 10), JSON.stringify(a));
});

test('secondary line: under the main text, the gap apart, never on it', () => {
  const result = layout({ chuPhu: 'Cà phê sữa', giangHai: 3, canhPhu: 'trai' });
  const main = result.mang[0];
  const sub = result.mang[1];
  const m = bounds(main.paths);
  const s = bounds(sub.paths);
  assert.ok(near(m.y0 - s.y1, 3));
  assert.ok(near(m.x0, s.x0));
  assert.equal(area(intersection(main.paths, sub.paths)), 0);
  const over = layout({ chuPhu: 'x', giangHai: -100 });
  assert.equal(area(intersection(over.mang[0].paths, over.mang[1]?.paths ?? [])), 0);
});

test('outline band around the text or around everything', () => {
  const textOnly = layout({ netVien: 1.5 }, picture);
  const around = layout({ netVien: 1.5, vienChiChu: false }, picture);
  const t = layerBounds(textOnly, 'chu');
  const v = layerBounds(textOnly, 'vien');
  assert.ok(near(v.rong, t.rong + 3, 0.01) && near(v.cao, t.cao + 3, 0.01));
  assert.ok(layerBounds(around, 'vien').rong > v.rong);
  const chu = textOnly.mang[0].paths;
  assert.ok(area(intersection(chu, textOnly.mang.find((l) => l.nguon === 'vien').paths)) < 1e6);
});

test('QR frame and detached plate', () => {
  const changes = { coQR: true, oQrTrong: 30, oQrNgoai: 34, boQR: 3, leQR: 2, kheQR: 4, kheTamQR: 8, sauQR: 1.6, dayMatQR: 0.4, canhQR: 'dau' };
  const result = layout(changes, null, qr);
  const text = layerBounds(result, 'chu');
  const frame = layerBounds(result, 'qr');
  assert.ok(near(frame.rong, 34) && near(frame.cao, 34));
  assert.ok(near(frame.x0 - text.x1, 4));
  assert.ok(near(frame.y0, text.y0));
  const plate = result.tamQr;
  const p = bounds(plate.paths);
  assert.ok(near(p.rong, 30) && near(p.x0 - frame.x1, 8));
  assert.ok(near((p.y0 + p.y1) / 2, (frame.y0 + frame.y1) / 2));
  const code = bounds(plate.ma);
  assert.ok(code.rong <= 26 + 1e-3 && code.rong > 20);
  assert.equal(plate.day, 1.6);
  assert.equal(plate.dayMat, 0.4);
  const shifted = layout({ ...changes, dichQrX: 5, dichQrY: -2 }, null, qr);
  const moved = layerBounds(shifted, 'qr');
  assert.ok(near(moved.x0 - layerBounds(shifted, 'chu').x1, 9));
});
