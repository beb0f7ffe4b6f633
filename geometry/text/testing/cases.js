// The generated table of cases of the product geometry: the default record
// of a product, then every option value of the catalogue's controls in
// turn, every flag flipped and every free number moved into its slider
// range, each with the context that lets it show (a second tab for the
// second tab's options, a secondary line for its alignment, and so on).
import { catalog, preset } from './support.js';
import { qrPlateShapes, qrSymbol } from '../qr_plate.js';
import { bounds, difference, fromRings, union } from '../region.js';
import { circleRing } from '../shapes.js';

export const QR_PAYLOAD = '00020101021138530010A0000007270123000697044801091234567890208QRIBFTTA53037045802VN62100806Cam on63049B1E';

export function qrContext() {
  return { coQR: true };
}

// What the program adds to a record before the builder runs: the QR plate
// made from the record's own sizes.
export function withProgramShapes(params) {
  if (!params.coQR) return params;
  return { ...params, qrHinh: qrPlateShapes(qrSymbol(QR_PAYLOAD), params) };
}

// A two-colour picture in the form of the SVG reader's result.
export function samplePicture() {
  const a = fromRings([circleRing(0, 0, 10)]);
  const b = fromRings([circleRing(6, 6, 5)]);
  return {
    manh: [{ paths: difference(a, b), mau: '#22aa44' }, { paths: b, mau: '#aa2244' }],
    hop: bounds(union(a, b)),
    ten: 'svg',
  };
}

// Context a control needs before its value can change the geometry.
const CONTEXT = {
  viTriVong2: { coVong: true, taiHai: true, neoTai2: 'tren', taiX2: 3 },
  neoTai2: { coVong: true, taiHai: true, viTriVong2: 'tu-do' },
  banKinhTai2: { coVong: true, taiHai: true },
  banKinhLo2: { coVong: true, taiHai: true },
  taiX2: { coVong: true, taiHai: true, viTriVong2: 'tu-do' },
  taiY2: { coVong: true, taiHai: true, viTriVong2: 'tu-do' },
  viTriVong: { coVong: true, neoTai: 'tren', taiX: 3 },
  neoTai: { coVong: true, viTriVong: 'tu-do' },
  taiX: { coVong: true, viTriVong: 'tu-do' },
  taiY: { coVong: true, viTriVong: 'tu-do' },
  banKinhTai: { coVong: true },
  banKinhLo: { coVong: true },
  canhPhu: { chuPhu: 'dòng phụ dài' },
  viTriPhu: { chuPhu: 'phụ' },
  caoChuPhu: { chuPhu: 'phụ' },
  dayPhu: { chuPhu: 'phụ' },
  giangHai: { chuPhu: 'phụ' },
  neoTrangTri: { trangTri: 'trai-tim' },
  coTrangTri: { trangTri: 'trai-tim' },
  caoTrangTri: { trangTri: 'trai-tim' },
  xoayTrangTri: { trangTri: 'ngoi-sao' },
  ttX: { trangTri: 'hinh-tron' },
  ttY: { trangTri: 'hinh-tron' },
  kieuCanh: { vatCanh: 0.6 },
  kieuCanhDe: { boDe: 1 },
  kieuCau: { kieuDe: 'khong', chu: 'A\nB' },
  soCau: { kieuDe: 'khong', chu: 'A\nB' },
  lechCau: { kieuDe: 'khong', chu: 'A\nB' },
  beRongCau: { kieuDe: 'khong', chu: 'A\nB' },
  noiManh: { kieuDe: 'khong', chu: 'A\nB' },
  viTriCau: { kieuDe: 'khong', chu: 'A\nB' },
  rongDong: { ngatDong: true, chu: 'a b c d e f g h i j' },
  ngatDong: { chu: 'Ab cd ef', rongDong: 15 },
  taiHai: { coVong: true },
  giangDong: { chu: 'A\nB' },
  huongChu: { chu: 'Ab' },
  demKhung: { kieuDe: 'khung' },
  boGocKhung: { kieuDe: 'khung' },
  goc: { kieuDe: 'khung' },
  bienMuc: { kieuDe: 'khung-muc' },
  xienBang: { kieuDe: 'bang-xien' },
  vienNgoai: { kieuDe: 'vien-ba' },
  vienNgoai2: { kieuDe: 'vien-kep' },
  bacNen: { kieuDe: 'vien-kep' },
  mauVien: { kieuDe: 'vien-kep' },
  buocSong: { songDe: 1 },
  boHoc: { hocChu: 1.5 },
  kheHoc: { hocChu: 1.5 },
  lapLoDe: { chu: 'O', caoChu: 40, vien: 1, kieuDe: 'theo-chu' },
  tachTangMau: { kieuDe: 'vien-kep', bacNen: 0 },
  tachRoi: {},
  gocBong: { bongDo: 1.5 },
  sauChan: { kieuChan: 'ong' },
  thanhChan: { kieuChan: 'ong' },
  caoChan: { kieuChan: 'thanh' },
  leChan: { kieuChan: 'thanh' },
  caoTang: {},
  vatTang: {},
  viTriQR: 'qr',
  canhQR: 'qr',
  oQrNgoai: 'qr',
  oQrTrong: 'qr',
  sauQR: 'qr',
  dayMatQR: 'qr',
  leQR: 'qr',
  boQR: 'qr',
  kheQR: 'qr',
  dichQrX: 'qr',
  dichQrY: 'qr',
  coQR: {},
};

// Controls that do not shape the keychain's or desk text's geometry:
// fonts and their source are resolved by the program, the curved logo's
// own controls, texts and colours of the export.
const NOT_KEYCHAIN = new Set([
  'nguonFont', 'font', 'fontPhu', 'viTriSvg', 'caoSvg', 'kheSvg', 'netVien', 'vienChiChu', 'mauNetVien', 'toMatTren',
  'dayMau', 'dayDeLogo', 'mauDeLogo', 'mauChuLogo', 'banKinhCong', 'gocUonCong', 'vienLogo', 'lienLogo', 'kheTamQR',
  'qrBank', 'qrSo', 'qrNoiDung', 'chu', 'chuPhu',
]);

const SPECIAL_VALUES = {
  viTriCau: [[{ x: 0, y: 0 }]],
  caoTang: [[3, null, 2]],
  vatTang: [[0.8, 0.5]],
  taiX: [12], taiY: [6], taiX2: [-12], taiY2: [-6], ttX: [20], ttY: [10],
  soCau: ['2', '2-lap'],
  // A rim wider than half a stroke leaves no core at all.
  vienTrong: [0.6],
};

function contextOf(key) {
  if (key === 'trangTri') return { hinhRieng: samplePicture() };
  const c = CONTEXT[key];
  if (c === 'qr') return qrContext();
  return c ?? {};
}

function valuesOf(key, def) {
  if (SPECIAL_VALUES[key]) return SPECIAL_VALUES[key];
  const field = catalog.fields[key];
  if (field && field.options.length) return field.options.map((o) => o.value).filter((v) => v !== String(def));
  if (typeof def === 'boolean') return [!def];
  if (typeof def === 'number') {
    const r = catalog.ranges[key];
    if (!r) return [];
    const span = r.keo ?? r;
    const v = Math.round((span.min + (span.max - span.min) * 0.45) / r.buoc) * r.buoc;
    return [Number((v === def ? v + r.buoc * 2 : v).toFixed(4))];
  }
  return [];
}

// [{label, params}] for the keychain and desk text.
export function keychainCases(product) {
  const base = preset(product);
  const cases = [{ label: 'mặc định', params: base, changes: false }];
  for (const [key, def] of Object.entries(base)) {
    if (NOT_KEYCHAIN.has(key) || key.startsWith('mau') || key === 'product') continue;
    for (const value of valuesOf(key, def)) {
      const params = { ...base, chu: 'Ab', ...contextOf(key) };
      const reference = { ...params };
      params[key] = key === 'soCau' && /^\d$/.test(value) ? Number(value) : value;
      cases.push({ label: `${key}=${JSON.stringify(value)}`, params, reference });
    }
  }
  return cases;
}

export const LOGO_KEYS = ['dayDeLogo', 'vienLogo', 'lienLogo', 'toMatTren', 'dayMau', 'banKinhCong', 'gocUonCong', 'kheTamQR'];

export function logoCases() {
  const base = { ...preset('logo-cong'), chu: 'LO' };
  const cases = [{ label: 'mặc định', params: base }];
  for (const key of LOGO_KEYS) {
    // The radius shows where the angle does not cap the bend.
    const context = key === 'banKinhCong' ? { ...base, gocUonCong: 180 } : base;
    for (const value of valuesOf(key, base[key])) cases.push({ label: `${key}=${value}`, params: { ...context, [key]: value }, reference: context });
  }
  cases.push({ label: 'dayDeLogo=0', params: { ...base, dayDeLogo: 0 }, reference: base });
  cases.push({ label: 'gocUonCong=10', params: { ...base, gocUonCong: 10 }, reference: base });
  return cases;
}

// Every n-th case (and the first), unless the whole table is asked for.
export function sample(cases, every) {
  if (process.env.BRELVO_TEXT_FULL === '1') return cases;
  return cases.filter((_, i) => i === 0 || i % every === 0);
}
