// Key-switch fit on hand-made housings: placement checks, the floors that
// decide the lift, contacts, squeeze bands, the assembled cap and its
// travel, the switch parts' colours and their orientation when turned over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assembleSwitch, computeFit, readPlacement } from '../fit.js';
import { switchModel } from '../switch_model.js';

// A stepped tray: mouth 15.9, body pocket 14.05, foot pocket 10.85 with a
// post hole and two pin holes.
const STEPPED = {
  mieng: 15.9,
  than: 14.05,
  chan: 10.85,
  zMieng: 12.9,
  zVai: 11.4,
  zThan: 6.2,
  zChan: 2.6,
  loTru: { d: 5.15, sau: 1.2 },
  loChot: { x: 5.75, d: 3.2, sau: 1.2 },
  lapRap: false,
  x: 0,
  y: 0,
};

const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-6, `${what}: ${actual} vs ${expected}`);

// Six times the signed volume of a flat triangle list.
function signedVolume(t) {
  let sum = 0;
  for (let i = 0; i < t.length; i += 9) {
    const [ax, ay, az, bx, by, bz, cx, cy, cz] = t.slice(i, i + 9);
    sum += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  }
  return sum / 6;
}

function extent(t, axis) {
  let low = Infinity;
  let high = -Infinity;
  for (let i = axis; i < t.length; i += 3) {
    low = Math.min(low, t[i]);
    high = Math.max(high, t[i]);
  }
  return [low, high];
}

test('placement: defaults, limits and refused members', () => {
  assert.deepEqual(readPlacement({}), { x: 0, y: 0, z: 0, xoay: 0, lat: false });
  assert.equal(readPlacement({ xoay: -360 }).xoay, -360);
  for (const bad of [{ x: 21 }, { r: 1 }, { z: -20.5 }, { xoay: 361 }, { lat: 1 }, { y: '1' }, [], null, 3]) {
    assert.throws(() => assembleSwitch(bad, STEPPED), { message: 'INVALID_MAKER_ASSEMBLY' }, JSON.stringify(bad));
  }
  assert.throws(() => assembleSwitch({}, undefined), { message: 'ASSEMBLY_REQUIRES_CLICKY_HOUSING' });
  // The placement is checked before the housing.
  assert.throws(() => assembleSwitch({ x: 21 }, undefined), { message: 'INVALID_MAKER_ASSEMBLY' });
});

test('the flange rests on the shoulder; the clips decide nothing', () => {
  const { fit, parts, flipped, assembled } = assembleSwitch({}, STEPPED);
  near(fit.ZpTu, 11.4, 'ZpTu');
  near(fit.Zp, 11.4, 'Zp');
  assert.equal(fit.chan, 'bệ đỡ vai');
  assert.deepEqual(fit.chamBe, {});
  near(fit.lechVai, 0, 'lechVai');
  assert.equal(fit.chanKimLoai, 0);
  // The 14.0 body in a 14.05 pocket, the 15.6 flange in a 15.9 mouth.
  assert.deepEqual(fit.ep, { 'miệng hốc': 0, 'hốc thân': 0, 'hốc chân': 0 });
  assert.deepEqual(
    { delta: fit.delta, chen: fit.chen, nhanMax: fit.nhanMax, vuong: fit.vuong },
    { delta: 0, chen: null, nhanMax: 4, vuong: '' },
  );
  assert.equal(flipped, false);
  assert.equal(assembled, false);
  assert.deepEqual(
    parts.map((p) => [p.name, p.role, p.color]),
    [
      ['Switch MX · Thân dưới', 'tinh', '#2b2e33'],
      ['Switch MX · Thân trên', 'tinh', '#42454d'],
      ['Switch MX · Trục nhấn', 'truc', '#9e6938'],
      ['Switch MX · Chân kim loại', 'chan', '#c7b373'],
    ],
  );
  near(extent(parts[1].triangles, 2)[0], 11.4, 'flange underside');
});

test('floors: a narrow mouth, a shallow body pocket, no foot pocket, a guide ring', () => {
  const cases = [
    [{ mieng: 15.2 }, 'mặt ụ hốc (miệng quá hẹp)', 12.9],
    [{ zThan: 7 }, 'đáy hốc thân', 12],
    [{ chan: 0, zThan: 3 }, 'đáy hốc thân', 11.4 - 0],
    [{ zChan: 5.5 }, 'đáy lỗ trụ giữa', 5.5 - 1.2 + 8.3],
    [{ loTru: undefined, zChan: 4 }, 'đáy hốc chân', 4 + 8.3],
    [{ loTru: undefined, vanh: { d: 5, z: 7.5 } }, 'vành dẫn hướng', 7.5 + 8.3],
  ];
  for (const [change, label, lift] of cases) {
    const housing = { ...STEPPED, ...change };
    const fit = computeFit(housing, readPlacement({}));
    if (change.chan === 0) {
      // Post and pins stand on the body pocket's floor at 3 + 8.3 = 11.3,
      // below the shoulder; the foot-pocket floors are never reported.
      assert.equal(fit.chan, 'bệ đỡ vai');
      assert.deepEqual(Object.keys(fit.ep).sort(), ['hốc thân', 'miệng hốc']);
      continue;
    }
    assert.equal(fit.chan, label, JSON.stringify(change));
    near(fit.ZpTu, lift, JSON.stringify(change));
  }
});

test('contacts, squeeze, pin depth and the placement height', () => {
  // A foot pocket floor too high: the post presses into its hole's floor.
  const raised = { ...STEPPED, zChan: 5.5 };
  const fit = computeFit(raised, readPlacement({ z: 1 }));
  assert.ok(fit.chamBe['đáy lỗ trụ giữa'].sau > 1, JSON.stringify(fit.chamBe));
  near(fit.chamBe['đáy lỗ trụ giữa'].c, 1.975, 'contact reach');
  near(fit.Zp, fit.ZpTu + 1, 'Zp');
  // The pins stand on the foot floor 5.5 and need 5.5 + 8.3 - Zp more.
  near(fit.chanKimLoai, Math.max(0, 5.5 + 8.3 - fit.Zp), 'chanKimLoai');
  // A body pocket narrower than the body.
  const tight = computeFit({ ...STEPPED, than: 13.9 }, readPlacement({}));
  near(tight.ep['hốc thân'], 7 - 6.95, 'squeeze');
});

test('an assembled cap: lift, insertion, travel and its limits', () => {
  const cap = { lapRap: true, truD: 6, zTruDay: 18.1, zHocDay: 23.6, tutTuDo: 4.2 };
  const fit = computeFit({ ...STEPPED, ...cap }, readPlacement({}));
  near(fit.delta, 0, 'delta');
  assert.equal(fit.chamTruoc, 'đáy trụ cắm chạm vai trục');
  near(fit.chen, 3.7, 'chen');
  assert.equal(fit.nhanMax, 4);
  assert.equal(fit.vuong, '');
  // A shallow socket: the cross lifts the cap.
  const shallow = computeFit({ ...STEPPED, ...cap, zHocDay: 20 }, readPlacement({}));
  near(shallow.delta, 1.8, 'delta');
  assert.equal(shallow.chamTruoc, 'đáy hốc chữ thập chạm đỉnh chữ thập');
  // A thin post passes the shoulder; a short drop and a rib limit travel.
  const thin = computeFit({ ...STEPPED, ...cap, truD: 4.2, tutTuDo: 2 }, readPlacement({}));
  assert.equal(thin.chamTruoc, 'đáy hốc chữ thập chạm đỉnh chữ thập');
  near(thin.nhanMax, 2 + thin.delta, 'travel');
  assert.equal(thin.vuong, 'cap chạm khay');
  const ribbed = computeFit({ ...STEPPED, ...cap, zGan: 19 }, readPlacement({}));
  near(ribbed.nhanMax, 19 - 17.6, 'rib travel');
  assert.equal(ribbed.vuong, 'gân dưới cap chạm đỉnh switch');
  const blocked = computeFit({ ...STEPPED, ...cap, zGan: 10 }, readPlacement({}));
  assert.equal(blocked.nhanMax, 0);
});

test('a non-finite housing height fails the fit', () => {
  assert.throws(() => assembleSwitch({}, { ...STEPPED, zVai: NaN }), { message: 'INVALID_SWITCH_FIT' });
  assert.throws(() => assembleSwitch({}, { ...STEPPED, lapRap: true, truD: 6, zTruDay: 18, zHocDay: NaN, tutTuDo: 4 }), {
    message: 'INVALID_SWITCH_FIT',
  });
});

test('turned over, rotated and moved, the switch keeps outward faces', () => {
  const model = switchModel();
  const upright = assembleSwitch({}, STEPPED).parts;
  const flipped = assembleSwitch({ lat: true, xoay: 90, x: 3 }, { ...STEPPED, x: 10, y: -5 });
  assert.equal(flipped.flipped, true);
  for (let i = 0; i < model.length; i++) {
    const before = signedVolume(upright[i].triangles);
    const after = signedVolume(flipped.parts[i].triangles);
    assert.ok(before > 0, `${model[i].code} volume ${before}`);
    near(after, before, `${model[i].code} volume after turning over`);
  }
  // Turned over: the stem points down; rotated a quarter turn the body's
  // x extent becomes the pins' former y side, moved to x = 13, y = -5.
  const [stemLow, stemHigh] = extent(flipped.parts[2].triangles, 2);
  near(stemHigh - flipped.fit.Zp, -4.7, 'stem, now below');
  near(stemLow - flipped.fit.Zp, -10.4, 'cross tip, now lowest');
  const [xLow, xHigh] = extent(flipped.parts[0].triangles, 0);
  near((xLow + xHigh) / 2, 13, 'x centre');
});

test('the carried switch model is the generator\'s output', async () => {
  const { execFileSync } = await import('node:child_process');
  const fs = await import('node:fs');
  const os = await import('node:os');
  const path = await import('node:path');
  const { fileURLToPath } = await import('node:url');
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'switch-model-')), 'data.js');
  execFileSync(process.execPath, [path.join(root, 'tools/switch_model/generate.mjs'), out], { stdio: 'pipe' });
  const carried = fs.readFileSync(path.join(root, 'geometry/maker/switch_model_data.js'), 'utf8');
  assert.equal(fs.readFileSync(out, 'utf8'), carried);
  fs.rmSync(path.dirname(out), { recursive: true, force: true });
});
