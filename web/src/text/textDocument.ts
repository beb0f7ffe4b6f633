// The text design document ("Studio chữ"): its checks against the
// catalogue, a new design, parameter changes with their linked members and
// change keys, the form's groups and sections, which fields are shown for
// the current settings, and the batch name list.
import { isFontData } from '../fonts/printCheck';
import { checkTemplateConfig, type TemplateConfig } from '../template/templateConfig';
import { DEFAULTS, FIELDS, PRESETS, RANGES, fieldLabel, type ParameterValue, type TextParameters } from './textCatalog';

export interface TextDocument {
  schemaVersion: 1;
  id: string;
  revision: number;
  name: string;
  parameters: TextParameters;
  templateConfig?: TemplateConfig;
}

export const SCHEMA_INVALID = 'Sai schema hoặc metadata dự án';
export const NEW_DESIGN_NAME = 'Móc khóa chữ';
export const SAMPLE_NAME = 'Ngọc Ánh';
export const INVALID_FORM_TEXT = 'Có thông số ngoài giới hạn. Chỉnh lại trước khi lưu hoặc dựng.';
export const BATCH_COUNT_TEXT = 'Hàng loạt cần 1–100 tên, mỗi dòng một tên.';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const CONTROL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F]/;
const LIST_LIMIT = 200;

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function fail(message: string): never {
  throw new Error(message);
}

function textLimit(key: string): number {
  if (key === 'svgData') return 1_000_000;
  if (key === 'fontData') return 1_400_000;
  return 400;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function checkList(key: string, value: unknown): void {
  const bad = () => fail(`Danh sách thông số không hợp lệ: ${key}`);
  if (!Array.isArray(value) || value.length > LIST_LIMIT) bad();
  for (const entry of value as unknown[]) {
    if (key === 'viTriCau') {
      if (!isObject(entry) || Object.keys(entry).length !== 2) bad();
      const point = entry as Record<string, unknown>;
      for (const axis of ['x', 'y']) {
        const v = point[axis];
        if (!isFiniteNumber(v) || Math.abs(v) > 400) bad();
      }
    } else if (entry !== null && !(isFiniteNumber(entry) && entry >= 0 && entry <= 20)) {
      bad();
    }
  }
}

// One parameter against its default's kind and its range.
export function checkParameter(key: string, value: unknown): void {
  if (!Object.prototype.hasOwnProperty.call(DEFAULTS, key)) fail(`Thông số không hỗ trợ: ${key}`);
  const fallback = DEFAULTS[key];
  const range = RANGES[key];
  if (range) {
    if (value === null && fallback === null) return;
    if (!isFiniteNumber(value) || value < range.min || value > range.max) fail(`Thông số ngoài giới hạn: ${fieldLabel(key)}`);
    return;
  }
  if (Array.isArray(fallback)) return checkList(key, value);
  if (typeof fallback === 'boolean') {
    if (typeof value !== 'boolean') fail(`Thông số không hợp lệ: ${key}`);
    return;
  }
  // A key with options holds one of them, compared as text as the builder
  // does: "soCau" has a number default and the option "2-lap".
  const options = FIELDS[key]?.options ?? [];
  if (typeof fallback === 'number' && options.length > 0) {
    if (!options.some((option) => String(option.value) === String(value))) fail(`Thông số không hợp lệ: ${key}`);
    return;
  }
  if (typeof fallback === 'number') {
    if (!isFiniteNumber(value)) fail(`Thông số không hợp lệ: ${key}`);
    return;
  }
  if (value === null && fallback === null) return;
  if (typeof value !== 'string') fail(`Thông số không hợp lệ: ${key}`);
  if (value.length > textLimit(key) || CONTROL.test(value)) fail(`Nội dung không hợp lệ: ${key}`);
  // A hand-edited font must still decode, or the print check and the builder
  // would stop on it later with a message of their own.
  if (key === 'fontData' && !isFontData(value)) fail(`Nội dung không hợp lệ: ${key}`);
}

// The stored parameters: the defaults overlaid with the given ones.
export function checkParameters(given: unknown): TextParameters {
  if (!isObject(given)) fail(SCHEMA_INVALID);
  for (const [key, value] of Object.entries(given)) checkParameter(key, value);
  return { ...structuredClone(DEFAULTS), ...structuredClone(given as TextParameters) };
}

export function validateTextDocument(raw: unknown): TextDocument {
  if (!isObject(raw)) fail(SCHEMA_INVALID);
  const templateConfig = checkTemplateConfig(raw.templateConfig, raw, 'text');
  const { schemaVersion, id, revision, name, parameters } = raw;
  if (schemaVersion !== 1 || typeof id !== 'string' || !UUID.test(id)) fail(SCHEMA_INVALID);
  if (typeof revision !== 'number' || !Number.isSafeInteger(revision) || revision < 0) fail(SCHEMA_INVALID);
  const shownName = typeof name === 'string' ? name.normalize('NFC').trim() : '';
  if (shownName === '' || shownName.length > 100) fail(SCHEMA_INVALID);
  const document: TextDocument = { schemaVersion: 1, id, revision, name: shownName, parameters: checkParameters(parameters) };
  if (templateConfig) document.templateConfig = templateConfig;
  return document;
}

// The validation message of a document, or '' when it is valid.
export function documentProblem(document: TextDocument): string {
  try {
    validateTextDocument(document);
    return '';
  } catch (failure) {
    return failure instanceof Error ? failure.message : SCHEMA_INVALID;
  }
}

export function newTextDocument(id: string): TextDocument {
  return { schemaVersion: 1, id, revision: 0, name: NEW_DESIGN_NAME, parameters: { ...structuredClone(DEFAULTS), chu: SAMPLE_NAME } };
}

export function designRecord(document: TextDocument, now = new Date()) {
  return { kind: 'text', id: document.id, revision: document.revision, name: document.name, updatedAt: now.toISOString(), document };
}

// ---- Changes ----------------------------------------------------------------

function hasOptions(key: string): boolean {
  return (FIELDS[key]?.options.length ?? 0) > 0;
}

// The change key that picks the automatic-build delay.
export function changeKeyFor(key: string): string {
  const fallback = DEFAULTS[key];
  if (typeof fallback === 'number' || Array.isArray(fallback) || RANGES[key]) return `value:${key}`;
  if (typeof fallback === 'string' && !hasOptions(key) && key !== 'qrBank' && !key.startsWith('font') && !key.startsWith('mau')) return `text:${key}`;
  return '';
}

// The parameters after one change, with the members that follow it.
export function setParameter(parameters: TextParameters, key: string, value: ParameterValue): TextParameters {
  const next: TextParameters = { ...parameters, [key]: value };
  if (key === 'font' && value !== parameters.font) next.fontData = '';
  if (key === 'trangTri' && value !== 'rieng') next.svgData = '';
  if (key === 'svgData') next.trangTri = value ? 'rieng' : 'khong';
  if ((key === 'ttX' || key === 'ttY') && isFiniteNumber(value)) {
    const other = key === 'ttX' ? 'ttY' : 'ttX';
    const current = parameters[other];
    next[other] = isFiniteNumber(current) ? current : 0;
  }
  return next;
}

// Another product: its preset whole, keeping the main text.
export function chooseProduct(parameters: TextParameters, product: string): TextParameters {
  const preset = PRESETS[product];
  if (!preset) return parameters;
  return { ...structuredClone(preset), chu: parameters.chu };
}

// ---- Groups, sections and visibility ----------------------------------------

export const LOGO_KEYS = [
  'dayDeLogo', 'mauDeLogo', 'mauChuLogo', 'banKinhCong', 'gocUonCong', 'vienLogo',
  'lienLogo', 'netVien', 'mauNetVien', 'vienChiChu', 'toMatTren', 'dayMau',
];
export const QR_KEYS = [
  'coQR', 'qrBank', 'qrSo', 'qrNoiDung', 'oQrNgoai', 'oQrTrong', 'sauQR', 'dayMatQR', 'leQR',
  'boQR', 'viTriQR', 'kheQR', 'canhQR', 'dichQrX', 'dichQrY', 'kheTamQR', 'mauQrToi', 'mauQrSang',
];
const SVG_KEYS = ['caoSvg', 'viTriSvg', 'kheSvg'];
const NOT_IN_FORM = ['chu', 'product', 'svgData', 'fontData', 'hinhRieng', 'nguonFont', 'googleHo', 'googleTep', 'tenHinhRieng', 'mau'];

const NAMED_GROUPS: [string, string[]][] = [
  ['Kiểu chữ', ['font', 'huongChu', 'caoChu', 'giangCach', 'uonCong', 'nghieng', 'luanPhien', 'giangDong', 'ngatDong', 'rongDong']],
  ['Dòng chữ phụ', ['chuPhu', 'fontPhu', 'caoChuPhu', 'dayPhu', 'viTriPhu', 'giangHai', 'canhPhu', 'mauChuPhu']],
  ['Đế & đường viền', ['kieuDe', 'vien', 'vienNgoai', 'vienNgoai2', 'goc', 'demKhung', 'boGocKhung', 'bienMuc', 'xienBang', 'lamMemDe', 'lapVien', 'songDe', 'buocSong', 'lapLoDe', 'bacNen', 'bongDo', 'gocBong', 'vienTrong']],
  ['Màu vật liệu', ['mauChu', 'mauDe', 'mauVien', 'mauVien2', 'mauVienTrong', 'mauBong']],
  ['Độ dày & bo cạnh', ['kieuNoi', 'dayDe', 'dayChu', 'vatCanh', 'kieuCanh', 'boDe', 'kieuCanhDe', 'hocChu', 'boHoc', 'kheHoc', 'tachRoi', 'tachTangMau']],
  ['Tai treo', ['coVong', 'banKinhTai', 'banKinhLo', 'viTriVong', 'taiX', 'taiY', 'taiHai', 'viTriVong2', 'banKinhTai2', 'banKinhLo2', 'taiX2', 'taiY2']],
  ['Nối mảnh rời', ['noiManh', 'beRongCau', 'kieuCau', 'soCau', 'lechCau']],
  ['Chân đế', ['kieuChan', 'caoChan', 'leChan', 'sauChan', 'thanhChan', 'mauChanDe']],
  ['Trang trí', ['trangTri', 'coTrangTri', 'caoTrangTri', 'xoayTrangTri', 'neoTrangTri', 'ttX', 'ttY', 'mauTrangTri']],
];
export const EXTRA_GROUP = 'Logo cong, QR và thông số bổ sung';

export interface FieldGroup {
  name: string;
  keys: string[];
}

function extraKeys(): string[] {
  const named = new Set(NAMED_GROUPS.flatMap(([, keys]) => keys));
  return Object.keys(DEFAULTS).filter((key) => !named.has(key) && !NOT_IN_FORM.includes(key));
}

export const FIELD_GROUPS: FieldGroup[] = [...NAMED_GROUPS.map(([name, keys]) => ({ name, keys })), { name: EXTRA_GROUP, keys: extraKeys() }];

export type TextSectionId = 'text' | 'product' | 'image' | 'materials' | 'print';

export const TEXT_SECTIONS: { id: TextSectionId; name: string; hint: string }[] = [
  { id: 'text', name: 'Chữ', hint: 'Nội dung, phông, bố cục dòng chính/dòng phụ và độ nổi của chữ.' },
  { id: 'product', name: 'Sản phẩm', hint: 'Loại mẫu, đế, đường viền, tai treo và các bộ phận nối.' },
  { id: 'image', name: 'Trang trí', hint: 'SVG/logo, kích thước, vị trí, góc xoay và các mã QR.' },
  { id: 'materials', name: 'Màu & vật liệu', hint: 'Màu chữ, đế, đường viền, dòng phụ và trang trí.' },
  { id: 'print', name: 'In & xuất', hint: 'Kiểm tra khả năng in, tách phần và chuẩn bị bàn in trước khi xuất.' },
];

// The section and section group of a key within its form group; the first rule that matches wins.
export function sectionOf(key: string, group: string): { section: TextSectionId; name: string } {
  if (key.startsWith('mau')) return { section: 'materials', name: 'Màu vật liệu' };
  if (key === 'tachRoi' || key === 'tachTangMau') return { section: 'print', name: 'Tách phần để in' };
  if (['dayChu', 'vatCanh', 'kieuCanh', 'kieuNoi', 'hocChu', 'boHoc', 'kheHoc'].includes(key)) return { section: 'text', name: 'Độ nổi & bo mép chữ' };
  if (['dayDe', 'boDe', 'kieuCanhDe'].includes(key)) return { section: 'product', name: 'Độ dày & bo mép đế' };
  if (group === 'Trang trí' || key === 'svgData' || key === 'tenHinhRieng') return { section: 'image', name: 'Trang trí & SVG' };
  if (key === 'font' || key === 'fontData') return { section: 'text', name: 'Phông chữ' };
  if (group === 'Kiểu chữ' || key === 'chu') return { section: 'text', name: 'Bố cục chữ chính' };
  if (group === 'Dòng chữ phụ') return { section: 'text', name: 'Dòng chữ phụ' };
  if (key.toLowerCase().includes('qr')) return { section: 'image', name: 'Mã QR' };
  if (SVG_KEYS.includes(key)) return { section: 'image', name: 'Trang trí & SVG' };
  if (LOGO_KEYS.includes(key)) return { section: 'image', name: 'Logo cong' };
  if (key === 'viTriCau') return { section: 'product', name: 'Nối mảnh rời' };
  if (key === 'neoTai' || key === 'neoTai2') return { section: 'product', name: 'Tai treo' };
  if (key === 'caoTang' || key === 'vatTang') return { section: 'product', name: 'Độ dày & bo mép đế' };
  if (group === EXTRA_GROUP) return { section: 'product', name: 'Thông số sản phẩm' };
  return { section: 'product', name: group };
}

// The section of a template field of a text design: by the key rule on the
// key after "parameters.", colour fields with the materials.
export function templateFieldSection(field: { path: string; type: string }): TextSectionId {
  if (field.type === 'color') return 'materials';
  const key = field.path.startsWith('parameters.') ? field.path.slice('parameters.'.length).split('.')[0] : field.path;
  const group = FIELD_GROUPS.find((entry) => entry.keys.includes(key))?.name ?? EXTRA_GROUP;
  return sectionOf(key, group).section;
}

const LOGO_VISIBLE = new Set([
  'font', 'fontPhu', 'huongChu', 'caoChu', 'giangCach', 'nghieng', 'giangDong', 'chuPhu', 'caoChuPhu',
  'viTriPhu', 'giangHai', 'canhPhu', 'mauChuPhu', ...QR_KEYS, ...SVG_KEYS, ...LOGO_KEYS,
]);
const DOUBLE_BORDER = ['vien-kep', 'vien-ba', 'bac-thang', 'nen-lech', 'nen-khung', 'bang-xien'];
const DECORATION_KEYS = ['coTrangTri', 'caoTrangTri', 'xoayTrangTri', 'neoTrangTri', 'ttX', 'ttY', 'mauTrangTri'];
const SECOND_LINE_KEYS = ['fontPhu', 'caoChuPhu', 'dayPhu', 'viTriPhu', 'giangHai', 'canhPhu', 'mauChuPhu'];
const RING_KEYS = ['banKinhTai', 'banKinhLo', 'viTriVong', 'neoTai', 'taiX', 'taiY', 'taiHai'];
const SECOND_RING_KEYS = ['viTriVong2', 'banKinhTai2', 'banKinhLo2', 'taiX2', 'taiY2', 'neoTai2'];
const BRIDGE_KEYS = ['beRongCau', 'kieuCau', 'soCau', 'lechCau', 'viTriCau'];
const STAND_KEYS = ['kieuChan', 'caoChan', 'leChan', 'sauChan', 'thanhChan', 'mauChanDe'];

function isQrDetail(key: string): boolean {
  return key !== 'coQR' && (key.startsWith('qr') || key.includes('QR') || key.includes('Qr'));
}

// Whether the settings leave a key's control out of the form.
export function isHidden(key: string, p: TextParameters): boolean {
  const svg = typeof p.svgData === 'string' && p.svgData !== '';
  if (p.product === 'logo-cong' ? !LOGO_VISIBLE.has(key) : LOGO_KEYS.includes(key)) return true;
  if (key === 'mauVien' && !DOUBLE_BORDER.includes(String(p.kieuDe))) return true;
  if (key === 'mauVien2' && p.kieuDe !== 'vien-ba') return true;
  if (key === 'mauDe' && p.kieuDe === 'khong' && !p.coQR) return true;
  if (DECORATION_KEYS.includes(key) && p.trangTri === 'khong' && !svg) return true;
  if (key === 'mauTrangTri' && svg) return true;
  if (SECOND_LINE_KEYS.includes(key) && String(p.chuPhu ?? '').trim() === '') return true;
  if (isQrDetail(key) && !p.coQR) return true;
  if (SVG_KEYS.includes(key) && !svg) return true;
  if (RING_KEYS.includes(key) && !p.coVong) return true;
  if (SECOND_RING_KEYS.includes(key) && !(p.coVong && p.taiHai)) return true;
  if ((key === 'gocBong' || key === 'mauBong') && p.bongDo === 0) return true;
  if (key === 'mauVienTrong' && p.vienTrong === 0) return true;
  if (key === 'buocSong' && p.songDe === 0) return true;
  if (BRIDGE_KEYS.includes(key) && !p.noiManh) return true;
  if (STAND_KEYS.includes(key) && p.product !== 'de-ban') return true;
  if (['caoChan', 'leChan', 'mauChanDe', 'sauChan', 'thanhChan'].includes(key) && p.kieuChan === 'khong') return true;
  if ((key === 'sauChan' || key === 'thanhChan') && p.kieuChan !== 'ong') return true;
  return false;
}

// Search texts are compared folded: no marks, "đ" as "d", lower case.
export function foldText(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[đĐ]/g, 'd')
    .toLowerCase();
}

export function isShown(key: string, p: TextParameters, search = ''): boolean {
  if (!Object.prototype.hasOwnProperty.call(p, key) || isHidden(key, p)) return false;
  const wanted = foldText(search.trim());
  return wanted === '' || foldText(fieldLabel(key)).includes(wanted) || foldText(key).includes(wanted);
}

// ---- Batch ------------------------------------------------------------------

export function batchNames(text: string): string[] {
  const names = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '');
  if (names.length < 1 || names.length > 100) fail(BATCH_COUNT_TEXT);
  return names;
}

const UNSAFE_NAME = /[\\/:*?"<>|]/g;

export function safeFileName(name: string): string {
  return name.replace(UNSAFE_NAME, '_');
}

export function batchBaseName(position: number, name: string): string {
  return `${String(position).padStart(3, '0')}-${safeFileName(name)}`;
}

export function documentFileName(document: TextDocument): string {
  return `${safeFileName(document.name)}.kvttext`;
}

export function exportFileName(document: TextDocument, revision: number, format: string): string {
  return `${safeFileName(document.name)}-r${revision}.${format}`;
}
