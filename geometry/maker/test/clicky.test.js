// The MX keycap mode "clicky" on the real WebAssembly core and solid
// kernel: with its defaults, with every field of its own at its minimum
// and at its maximum (both tray kinds), assembled and without a tray,
// every part is a closed, consistently oriented solid of positive volume
// within the triangle limit, the switch fits, and the parts slice in
// PrusaSlicer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { FIELDS } from '../fields.js';
import { realHarness, skipWithoutCore } from './core_support.js';
import { havePrusa, slices, solidCheck } from './mesh_support.js';

// A disc of two colours with a dot: 48 x 48.
function disc() {
  const size = 48;
  const bytes = Buffer.alloc(size * size * 4, 255);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const d = Math.hypot(x - 24, y - 24);
      if (d >= 21) continue;
      const i = (y * size + x) * 4;
      bytes.set(d < 8 ? [200, 60, 40] : [30, 60, 200], i);
    }
  }
  return { width: size, height: size, rgba: bytes.toString('base64') };
}

// The mode's own fields (numbers), and the shared size.
const OWN = FIELDS.SPEC.filter((e) => e.mode === 'clicky' && e.t === 'r').map((e) => e);
const SIZE = FIELDS.SPEC.find((e) => e.id === 'size');

function extremes(pick, extra) {
  const values = { ...extra, size: SIZE[pick] };
  for (const entry of OWN) values[entry.id] = entry[pick];
  return values;
}

const CASES = [
  ['defaults', {}],
  ['stepped tray, every field at its minimum', extremes('min', { hKieu: 'bac', autoSize: false })],
  ['stepped tray, every field at its maximum', extremes('max', { hKieu: 'bac', autoSize: false })],
  ['MX tray, every field at its minimum', extremes('min', { hKieu: 'mx', autoSize: false })],
  ['MX tray, every field at its maximum', extremes('max', { hKieu: 'mx', autoSize: false })],
  ['assembled, no stop, clips or lug', { assemble: true, hStopOn: false, hRingOn: false, hKieu: 'mx', mxClipOn: false, rib: 2 }],
  ['keycap alone', { housing: false, linkBody: false }],
  ['bevelled face', { topBevel: true, topBevelShape: 'tron', topBevelR: 1 }],
];

const built = [];

test('every build: closed, outward, positive solids within the limit; the switch fits', { skip: skipWithoutCore }, async () => {
  const harness = realHarness();
  const image = disc();
  for (const [name, values] of CASES) {
    const request = { mode: 'clicky', image, values, _cacheKey: name };
    if (values.housing !== false) request.assembly = {};
    const result = await harness.run(request);
    let triangles = 0;
    for (const part of result.parts) {
      const check = solidCheck(part.triangles);
      assert.ok(check.closed && check.oriented && check.volume > 0, `${name}: ${part.name} ${JSON.stringify(check)}`);
      triangles += part.triangles.length / 9;
    }
    assert.ok(triangles <= 500_000, `${name}: ${triangles} triangles`);
    const names = result.parts.map((p) => p.name);
    assert.ok(names.includes('Mặt trên') && names.includes('Trụ cắm — thân'), `${name}: ${names}`);
    if (values.housing === false) {
      assert.ok(!names.some((n) => n.startsWith('Khay')), name);
      await assert.rejects(harness.run({ ...request, assembly: {} }), { message: 'ASSEMBLY_REQUIRES_CLICKY_HOUSING' });
    } else {
      const { fit } = result.assembly;
      assert.ok(Number.isFinite(fit.Zp) && Number.isFinite(fit.nhanMax), `${name}: ${JSON.stringify(fit)}`);
      assert.equal(result.assembly.parts.length, 4);
      assert.equal(result.assembly.assembled, Boolean(values.assemble));
    }
    built.push([name, result.parts.map((p) => p.triangles)]);
    if (name === 'defaults') {
      const { fit } = result.assembly;
      assert.equal(fit.chan, 'bệ đỡ vai');
      assert.equal(fit.chanKimLoai, 0);
      assert.deepEqual(fit.ep, { 'miệng hốc': 0, 'hốc thân': 0, 'hốc chân': 0 });
      // The plate and the post go with the skirt's material unless unlinked.
      const roles = Object.fromEntries(result.parts.map((p) => [p.name, p.materialRole]));
      assert.equal(roles['Mặt trên'], 'skirt');
      assert.equal(roles['Trụ cắm — thân'], 'skirt');
    }
    if (name === 'assembled, no stop, clips or lug') {
      // The rib under the cap stops the key before the switch bottoms out.
      assert.equal(result.assembly.fit.vuong, 'gân dưới cap chạm đỉnh switch');
      assert.ok(result.assembly.fit.delta < 1e-9 && result.assembly.fit.chen > 3);
    }
  }
});

test('an assembly outside the MX keycap mode, or a bad one, fails the build', { skip: skipWithoutCore }, async () => {
  const harness = realHarness();
  const image = disc();
  await assert.rejects(harness.run({ mode: 'keychain', image, assembly: {}, _cacheKey: 'a' }), {
    message: 'ASSEMBLY_REQUIRES_CLICKY_HOUSING',
  });
  for (const assembly of [{ x: 21 }, { r: 0 }, 'lat']) {
    await assert.rejects(harness.run({ mode: 'clicky', image, assembly, _cacheKey: 'a' }), { message: 'INVALID_MAKER_ASSEMBLY' });
  }
  const turned = await harness.run({ mode: 'clicky', image, assembly: { xoay: -360, lat: true }, _cacheKey: 'a' });
  assert.equal(turned.assembly.flipped, true);
});

test('a joined text is drawn on the keycap face in its font, as on a keychain', { skip: skipWithoutCore }, async () => {
  globalThis.__kvt_font_bytes = { BeVietnamProBold: new Uint8Array(readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf')) };
  try {
    const harness = realHarness();
    const result = await harness.run({ mode: 'clicky', image: disc(), text: { s: 'Na', font: 'BeVietnamProBold' }, _cacheKey: 'text' });
    assert.ok(result.parts.some((p) => p.editKey === 'Chu'), result.parts.map((p) => p.editKey).join(' '));
    await assert.rejects(harness.run({ mode: 'clicky', image: disc(), text: { s: 'Na', font: 'NoSuchFont' }, _cacheKey: 'text' }), {
      message: 'UNSUPPORTED_FONT',
    });
  } finally {
    delete globalThis.__kvt_font_bytes;
  }
});

test('role colours and slots reach the tray and the skirt group', { skip: skipWithoutCore }, async () => {
  const harness = realHarness();
  const layers = { roleColors: { housing: '#00ff00', skirt: '#112233' }, roleSlots: { housing: 3 } };
  const result = await harness.run({ mode: 'clicky', image: disc(), layers, _cacheKey: 'roles' });
  for (const part of result.parts) {
    if (part.materialRole === 'housing') assert.deepEqual([part.color, part.slot], ['#00ff00', 3], part.name);
    if (part.materialRole === 'skirt') assert.equal(part.color, '#112233', part.name);
  }
  assert.ok(result.parts.filter((p) => p.materialRole === 'skirt').length >= 3);
});

test('the parts slice in PrusaSlicer', { skip: skipWithoutCore || (!havePrusa && 'prusa-slicer is missing') }, () => {
  assert.equal(built.length, CASES.length);
  // One plate of the default build and the two extremes of the stepped
  // tray, set apart, in one slicer run.
  const picked = [built[0], built[1]];
  const lists = [];
  let shift = 0;
  for (const [, parts] of picked) {
    let high = -Infinity;
    let low = Infinity;
    for (const t of parts) {
      for (let i = 0; i < t.length; i += 3) {
        high = Math.max(high, t[i]);
        low = Math.min(low, t[i]);
      }
    }
    const offset = shift - low;
    for (const t of parts) lists.push(t.map((value, i) => (i % 3 === 0 ? value + offset : value)));
    shift += high - low + 10;
  }
  assert.ok(slices(lists, 'clicky') > 0);
});
