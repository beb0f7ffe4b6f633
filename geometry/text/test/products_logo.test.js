// The curved logo solid: its default record and each of its own controls
// in turn, over a flat layout of text, a two-colour picture, an outline
// and a detached QR plate; the bend follows radius and angle.
import test from 'node:test';
import assert from 'node:assert/strict';
import { buildTextProduct } from '../products.js';
import { logoLayout } from '../testing/logo_layout.js';
import { logoCases, sample } from '../testing/cases.js';
import { machineFont, bbox } from '../testing/support.js';
import { sweep } from '../testing/sweep.js';

const font = machineFont();

const input = (params) => ({ product: 'logo-cong', params, font, ...logoLayout(params, font) });

sweep('logo-cong: every part of every case is a closed, oriented solid', sample(logoCases(), Number(process.env.BRELVO_TEXT_EVERY ?? 4)), input);

test('logo-cong: layers take their colours by source, and a tighter radius bends deeper', async () => {
  const p = { ...(await import('../testing/support.js')).preset('logo-cong'), chu: 'LOGO', gocUonCong: 180 };
  const loose = await buildTextProduct(input({ ...p, banKinhCong: 400 }));
  const tight = await buildTextProduct(input({ ...p, banKinhCong: 40 }));
  const names = loose.parts.map((q) => `${q.name} ${q.color}`);
  assert.deepEqual(names, ['Đế logo #d23c00', 'Chữ #ffffff', 'Mảng 1 #22aa44', 'Mảng 2 #aa2244', 'Nét viền #111827', 'Tấm QR #ffffff', 'Mã QR #111827']);
  assert.ok(tight.measurements.day > loose.measurements.day + 1, `${tight.measurements.day} vs ${loose.measurements.day}`);
  assert.ok(tight.measurements.rong < loose.measurements.rong);
  // The QR plate stays flat on the bed beside the logo.
  const plate = tight.parts.filter((q) => q.name === 'Tấm QR');
  assert.equal(bbox(plate).z0, 0);
  assert.equal(loose.statistics.soLop, loose.parts.length);
  assert.deepEqual(loose.warnings, []);
});
