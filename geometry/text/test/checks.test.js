// The parameter rules of a text build, one table: each row a parameter
// object and the text its check ends with (null: it passes).
import assert from 'node:assert/strict';
import test from 'node:test';
import { DEFAULTS, PRESETS } from '../catalog.js';
import { checkParameters, workingRecord } from '../checks.js';

function outcome(input) {
  try {
    return checkParameters(input);
  } catch (error) {
    return error.message;
  }
}

const positions = (n) => Array.from({ length: n }, (_, i) => ({ x: i, y: -i }));

const CASES = [
  // product first, then the object itself
  [{}, 'moc-khoa'],
  [{ product: 'de-ban' }, 'de-ban'],
  [{ product: 'logo-cong', chu: 'Logo' }, 'logo-cong'],
  [{ product: 'mug', chu: 5, mauDe: 'x', nope: 1 }, 'INVALID_PRODUCT'],
  [{ product: 'DE-BAN' }, 'INVALID_PRODUCT'],
  [{ product: 'toString' }, 'INVALID_PRODUCT'],
  [{ product: 3 }, 'INVALID_PRODUCT'],
  [null, 'INVALID_INPUT'],
  [[], 'INVALID_INPUT'],
  [[{ product: 'de-ban' }], 'INVALID_INPUT'],
  ['moc-khoa', 'INVALID_INPUT'],
  [12, 'INVALID_INPUT'],
  // unknown members
  [{ banKinh: 3 }, 'UNKNOWN_FIELD: banKinh'],
  [{ chiFontViet: true }, 'UNKNOWN_FIELD: chiFontViet'],
  [{ __proto__x: 1 }, 'UNKNOWN_FIELD: __proto__x'],
  // hinhRieng
  [{ hinhRieng: null }, 'moc-khoa'],
  [{ hinhRieng: { manh: [] } }, 'INVALID_INPUT: hinhRieng; use svgData'],
  // lists
  [{ viTriCau: [] }, 'moc-khoa'],
  [{ viTriCau: positions(200) }, 'moc-khoa'],
  [{ viTriCau: positions(201) }, 'INVALID_INPUT: viTriCau'],
  [{ viTriCau: [{ x: 1, y: 2, z: 3 }] }, 'INVALID_INPUT: viTriCau'],
  [{ viTriCau: [{ x: 1 }] }, 'INVALID_INPUT: viTriCau'],
  [{ viTriCau: [{ x: 401, y: 0 }] }, 'INVALID_INPUT: viTriCau'],
  [{ viTriCau: [{ x: -400, y: 400 }] }, 'moc-khoa'],
  [{ viTriCau: [{ x: '1', y: 0 }] }, 'INVALID_INPUT: viTriCau'],
  [{ viTriCau: [[1, 2]] }, 'INVALID_INPUT: viTriCau'],
  [{ viTriCau: { x: 1, y: 2 } }, 'INVALID_INPUT: viTriCau'],
  [{ caoTang: [null, 0, 20, 3.5] }, 'moc-khoa'],
  [{ caoTang: [20.01] }, 'INVALID_INPUT: caoTang'],
  [{ vatTang: [-0.1] }, 'INVALID_INPUT: vatTang'],
  [{ vatTang: ['1'] }, 'INVALID_INPUT: vatTang'],
  [{ vatTang: null }, 'INVALID_INPUT: vatTang'],
  // number or null
  [{ ttX: null, ttY: -400, taiX: 400, taiY2: 0.5 }, 'moc-khoa'],
  [{ ttX: 401 }, 'INVALID_INPUT: ttX'],
  [{ taiY: '3' }, 'INVALID_INPUT: taiY'],
  [{ taiX2: false }, 'INVALID_INPUT: taiX2'],
  // kinds
  [{ chu: 5 }, 'INVALID_INPUT: chu'],
  [{ caoChu: '20' }, 'INVALID_INPUT: caoChu'],
  [{ coVong: 1 }, 'INVALID_INPUT: coVong'],
  [{ coVong: 'true' }, 'INVALID_INPUT: coVong'],
  [{ ngatDong: true }, 'moc-khoa'],
  [{ mauDe: null }, 'INVALID_INPUT: mauDe'],
  // option values, soCau free of the kind rule
  [{ soCau: '2-lap' }, 'moc-khoa'],
  [{ soCau: 2 }, 'moc-khoa'],
  [{ soCau: 3 }, 'INVALID_INPUT: soCau'],
  [{ soCau: true }, 'INVALID_INPUT: soCau'],
  [{ kieuDe: 'khung-may' }, 'moc-khoa'],
  [{ kieuDe: 'khung_may' }, 'INVALID_INPUT: kieuDe'],
  [{ trangTri: 'rieng' }, 'moc-khoa'],
  [{ font: 'Any text at all' }, 'moc-khoa'],
  [{ fontPhu: 'system:' + '0'.repeat(64) }, 'moc-khoa'],
  // bounds, both ends included
  [{ caoChu: 5 }, 'moc-khoa'],
  [{ caoChu: 300 }, 'moc-khoa'],
  [{ caoChu: 4.99 }, 'INVALID_INPUT: caoChu'],
  [{ caoChu: 301 }, 'INVALID_INPUT: caoChu'],
  [{ gocUonCong: 0 }, 'INVALID_INPUT: gocUonCong'],
  [{ nghieng: -30 }, 'moc-khoa'],
  // colours
  [{ mauDe: '#ABCDEF' }, 'moc-khoa'],
  [{ mauDe: '#abc' }, 'INVALID_COLOR: mauDe'],
  [{ mauChu: 'ffd93b' }, 'INVALID_COLOR: mauChu'],
  [{ mauQrToi: '#11182g' }, 'INVALID_COLOR: mauQrToi'],
  // text lengths and control characters
  [{ chu: 'x'.repeat(400) }, 'moc-khoa'],
  [{ chu: 'x'.repeat(401) }, 'INVALID_INPUT: chu'],
  [{ chu: '😀'.repeat(200) }, 'moc-khoa'],
  [{ chu: '😀'.repeat(201) }, 'INVALID_INPUT: chu'],
  [{ chu: 'A\tB\nC\rD' }, 'moc-khoa'],
  [{ chu: 'A\u0000' }, 'INVALID_INPUT: chu'],
  [{ chuPhu: 'A\u000B' }, 'INVALID_INPUT: chuPhu'],
  [{ qrNoiDung: '\u001F' }, 'INVALID_INPUT: qrNoiDung'],
  [{ chu: 'A\u007F' }, 'moc-khoa'],
  [{ svgData: 'x'.repeat(1_000_000) }, 'moc-khoa'],
  [{ svgData: 'x'.repeat(1_000_001) }, 'INVALID_INPUT: svgData'],
  [{ fontData: 'A'.repeat(1_400_000) }, 'moc-khoa'],
  [{ fontData: 'A'.repeat(1_400_001) }, 'INVALID_INPUT: fontData'],
  // the first failing member in the object's order
  [{ chu: 5, mauDe: '#abc' }, 'INVALID_INPUT: chu'],
  [{ mauDe: '#abc', chu: 5 }, 'INVALID_COLOR: mauDe'],
  [{ caoChu: 10, zzz: 1, chu: 5 }, 'UNKNOWN_FIELD: zzz'],
];

test('parameter rules, in their order', () => {
  for (const [input, expected] of CASES) {
    assert.equal(outcome(input), expected, JSON.stringify(input)?.slice(0, 120));
  }
});

test('every preset passes its own checks', () => {
  for (const [code, preset] of Object.entries(PRESETS)) assert.equal(outcome(preset), code);
  assert.equal(outcome(DEFAULTS), 'moc-khoa');
});

test('the working record is the preset with the given members over it', () => {
  const given = { product: 'de-ban', chu: 'Cafe\u0301', caoTang: [1, null], chuPhu: 'Vie\u0302\u0323t' };
  const record = workingRecord(given, 'de-ban');
  assert.equal(record.chu, 'Café');
  assert.equal(record.chuPhu, 'Việt');
  assert.equal(record.caoChu, 30);
  assert.equal(record.kieuChan, 'thanh');
  assert.deepEqual(record.caoTang, [1, null]);
  record.caoTang.push(2);
  assert.deepEqual(given.caoTang, [1, null]);
  assert.deepEqual(Object.keys(workingRecord({}, 'logo-cong')), Object.keys(PRESETS['logo-cong']));
  assert.equal(PRESETS['moc-khoa'].chu, 'Xin chào');
});
