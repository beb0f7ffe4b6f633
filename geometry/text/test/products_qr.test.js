// The QR plate of the keychain: the symbol is made at level M, its modules
// stand on the plate in the code colour, and the top view of the built
// parts decodes back to the payload.
import test from 'node:test';
import assert from 'node:assert/strict';
import jsQR from 'jsqr';
import { buildTextProduct } from '../products.js';
import { qrSymbol } from '../qr_plate.js';
import { QR_PAYLOAD, withProgramShapes } from '../testing/cases.js';
import { bbox, machineFont, preset, rasterTop } from '../testing/support.js';

const font = machineFont();

function decodeTop(parts, dark) {
  const code = parts.filter((q) => q.name === 'Mã QR' || q.name === 'Tấm QR');
  const b = bbox(code);
  const margin = 6;
  const raster = rasterTop(parts, b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin, 0.25);
  const rgba = new Uint8ClampedArray(raster.w * raster.h * 4);
  raster.colour.forEach((c, i) => {
    const v = c === dark ? 0 : 255;
    rgba.set([v, v, v, 255], i * 4);
  });
  return jsQR(rgba, raster.w, raster.h)?.data ?? null;
}

test('the QR symbol is level M and carries the payload', () => {
  const s = qrSymbol(QR_PAYLOAD);
  assert.equal(s.payload, QR_PAYLOAD);
  assert.equal(s.o.length, s.n);
  // 117 bytes need version 6 at level M (41 modules per side).
  assert.equal(s.n, 41);
});

for (const [viTriQR, canhQR] of [['phai', 'giua'], ['duoi', 'dau'], ['tren', 'cuoi']]) {
  test(`the keychain's QR plate decodes back to the payload (${viTriQR}, ${canhQR})`, async () => {
    const params = withProgramShapes({ ...preset('moc-khoa'), chu: 'Ab', coQR: true, viTriQR, canhQR });
    const r = await buildTextProduct({ product: 'moc-khoa', params, font });
    const code = r.parts.find((q) => q.name === 'Mã QR');
    const plate = r.parts.find((q) => q.name === 'Tấm QR');
    assert.ok(code && plate);
    assert.equal(code.color, params.mauQrToi);
    assert.ok(Math.abs(code.z0 - plate.z1) < 1e-3 && Math.abs(code.z1 - code.z0 - params.dayMatQR) < 1e-3);
    assert.equal(decodeTop(r.parts, params.mauQrToi), QR_PAYLOAD);
  });
}
