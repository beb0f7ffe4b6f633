// The QR kind's raised modules, seen from above, read back as the text a
// phone should get: the link of a plate, the network of a Wi-Fi sign.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import jsQR from 'jsqr';
import { wifiText } from '../kinds/qr.js';
import { buildKind } from './support.js';

// The top faces of the part drawn black on white, `scale` pixels per mm.
function topView(positions, scale = 8) {
  let top = -Infinity;
  const [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
  const box = [minX, minY, maxX, maxY];
  for (let i = 0; i < positions.length; i += 3) {
    top = Math.max(top, positions[i + 2]);
    box[0] = Math.min(box[0], positions[i]);
    box[1] = Math.min(box[1], positions[i + 1]);
    box[2] = Math.max(box[2], positions[i]);
    box[3] = Math.max(box[3], positions[i + 1]);
  }
  const margin = 8;
  const w = Math.ceil((box[2] - box[0]) * scale) + margin * 2;
  const h = Math.ceil((box[3] - box[1]) * scale) + margin * 2;
  const rgba = new Uint8ClampedArray(w * h * 4).fill(255);
  const px = (x) => (x - box[0]) * scale + margin;
  const py = (y) => (box[3] - y) * scale + margin;
  for (let i = 0; i < positions.length; i += 9) {
    if (![2, 5, 8].every((k) => Math.abs(positions[i + k] - top) < 1e-3)) continue;
    const c = [0, 3, 6].map((k) => [px(positions[i + k]), py(positions[i + k + 1])]);
    const area = (c[1][0] - c[0][0]) * (c[2][1] - c[0][1]) - (c[2][0] - c[0][0]) * (c[1][1] - c[0][1]);
    if (Math.abs(area) < 1e-9) continue;
    for (let y = Math.floor(Math.min(...c.map((q) => q[1]))); y <= Math.ceil(Math.max(...c.map((q) => q[1]))); y += 1) {
      for (let x = Math.floor(Math.min(...c.map((q) => q[0]))); x <= Math.ceil(Math.max(...c.map((q) => q[0]))); x += 1) {
        const [qx, qy] = [x + 0.5, y + 0.5];
        const w0 = ((c[1][0] - qx) * (c[2][1] - qy) - (c[2][0] - qx) * (c[1][1] - qy)) / area;
        const w1 = ((c[2][0] - qx) * (c[0][1] - qy) - (c[0][0] - qx) * (c[2][1] - qy)) / area;
        if (w0 < 0 || w1 < 0 || w0 + w1 > 1 || x < 0 || y < 0 || x >= w || y >= h) continue;
        rgba.fill(0, (y * w + x) * 4, (y * w + x) * 4 + 3);
      }
    }
  }
  return { rgba, w, h };
}

async function readBack(variant, values) {
  const { meshes } = await buildKind('qr', variant, values);
  const code = meshes[0].parts.find((p) => p.name === 'Mã QR');
  const { rgba, w, h } = topView(code.positions);
  return jsQR(rgba, w, h)?.data;
}

test('qr: the printed code reads back as its content', async () => {
  assert.equal(await readBack('plate', { content: 'https://vi.example/cửa-hàng?id=42' }), 'https://vi.example/cửa-hàng?id=42');
  assert.equal(await readBack('sign-wifi', { ssid: 'Nhà Minh;5G', password: 'a:b"c' }), wifiText('Nhà Minh;5G', 'a:b"c'));
  assert.equal(wifiText('Nhà Minh;5G', 'a:b"c'), 'WIFI:T:WPA;S:Nhà Minh\\;5G;P:a\\:b\\"c;;');
  assert.equal(wifiText('Open', ''), 'WIFI:T:nopass;S:Open;;');
});

test('qr: missing content fails with a Vietnamese message', async () => {
  await assert.rejects(buildKind('qr', 'plate', { content: '  ' }), /Hãy nhập nội dung cho mã QR\./);
  await assert.rejects(buildKind('qr', 'sign-wifi', { ssid: '' }), /Hãy nhập tên mạng Wi-Fi\./);
});
