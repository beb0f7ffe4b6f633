// The print check of a text product ("Kiểm tra chữ để in"): warnings about
// the settings for a nozzle size, the clean form of a text, and the
// parameters after "Chuẩn hóa & tăng độ chắc" or after switching to the
// Vietnamese default font.
import { isBase64PaddingOptional } from '../maker/base64';

export interface PrintWarning {
  code: string;
  message: string;
}

export type CheckedParameters = Record<string, unknown>;

export const NOZZLE_INVALID = 'Đầu phun cần từ 0,1 đến 1,2 mm.';
export const NO_WARNINGS_TEXT = 'Không thấy cảnh báo từ thông số. Nét chữ thực tế vẫn cần kiểm tra trong slicer.';
export const CHECK_NOTE = 'Gợi ý theo thông số, chưa đo độ rộng nét của toàn bộ mô hình. Sửa đổi có thể quay lại bằng lịch sử.';
export const DEFAULT_NOZZLE = 0.4;

const HIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F\u200B\uFEFF]/g;

export function cleanText(text: string): string {
  return text.normalize('NFC').replace(HIDDEN, '');
}

export function checkNozzle(nozzle: number): void {
  if (!Number.isFinite(nozzle) || nozzle < 0.1 || nozzle > 1.2) throw new Error(NOZZLE_INVALID);
}

function firstText(p: CheckedParameters): string {
  for (const key of ['chu', 's', 'text']) if (typeof p[key] === 'string') return p[key] as string;
  return '';
}

function firstNumber(p: CheckedParameters, keys: string[], fallback: number): number {
  for (const key of keys) if (typeof p[key] === 'number' && Number.isFinite(p[key])) return p[key] as number;
  return fallback;
}

// Limits are compared with a little slack, so that a value that the fix
// itself set (2.1 + 1.2 = 3.3) does not read as below its limit.
const SLACK = 1e-9;

export function printWarnings(p: CheckedParameters, nozzle: number): PrintWarning[] {
  checkNozzle(nozzle);
  const text = firstText(p);
  const warnings: PrintWarning[] = [];
  if (cleanText(text) !== text) warnings.push({ code: 'normalize', message: 'Chữ có dấu tổ hợp hoặc ký tự ẩn. Chuẩn hóa để tránh khác biệt khi dựng.' });
  if (text.trim() === '') warnings.push({ code: 'empty', message: 'Chưa có nội dung chữ.' });
  if (firstNumber(p, ['caoChu', 'size', 'h'], 20) < 10 * nozzle - SLACK) {
    warnings.push({ code: 'small', message: 'Chữ nhỏ so với đầu phun; dấu và nét mảnh cần kiểm tra trên bản slice.' });
  }
  if (p.tachRoi === true) warnings.push({ code: 'islands', message: 'Đang tách chữ khỏi đế; dấu tiếng Việt có thể trở thành mảnh rời.' });
  if (p.noiManh === false) warnings.push({ code: 'bridge', message: 'Đang tắt nối mảnh. Kiểm tra đế, chữ và dấu có liên kết.' });
  if (p.noiManh === true && typeof p.beRongCau === 'number' && p.beRongCau < 2 * nozzle - SLACK) {
    warnings.push({ code: 'thin-bridge', message: 'Cầu nối nhỏ hơn hai lần đường kính đầu phun.' });
  }
  if (p.coVong === true && Number(p.banKinhTai) - Number(p.banKinhLo) < 3 * nozzle - SLACK) {
    warnings.push({ code: 'ring', message: 'Thành tai treo mỏng hơn ba lần đường kính đầu phun.' });
  }
  return warnings;
}

// Sums like 2 × 0.4 are kept to the nozzle's own precision.
function round(value: number): number {
  return Math.round(value * 1e6) / 1e6;
}

export function strengthen<T extends CheckedParameters>(p: T, nozzle: number): T {
  checkNozzle(nozzle);
  const next: CheckedParameters = { ...p };
  for (const key of ['chu', 'chuPhu', 's', 'text']) if (typeof next[key] === 'string') next[key] = cleanText(next[key] as string);
  if ('noiManh' in next) next.noiManh = true;
  if ('beRongCau' in next) next.beRongCau = Math.max(Number(next.beRongCau) || 0, round(2 * nozzle));
  if ('tachRoi' in next) next.tachRoi = false;
  if (next.coVong === true) next.banKinhTai = Math.max(Number(next.banKinhTai) || 0, round(Number(next.banKinhLo) + 3 * nozzle));
  return next as T;
}

const FONT_RESETS: [string, string][] = [
  ['fontData', ''],
  ['nguonFont', 'kem-san'],
  ['googleHo', ''],
  ['googleTep', ''],
];

export function withVietnameseFont<T extends CheckedParameters>(p: T): T {
  const next: CheckedParameters = { ...p, font: 'BeVietnamProBold' };
  for (const [key, value] of FONT_RESETS) if (key in next) next[key] = value;
  return next as T;
}

export const MAX_FONT_BYTES = 8_388_608;

export const FONT_DATA_INVALID = 'Dữ liệu font riêng không hợp lệ.';
// The last font text found good: a design keeps its font from edit to edit,
// and the document is checked after every one.
let checkedFontData = '';

export function isFontData(data: string): boolean {
  if (data === checkedFontData) return true;
  // Padded or not, as a font file read by the page is kept. Not one
  // pattern of repeated groups: the web view gives up on it over a large font.
  if (!isBase64PaddingOptional(data)) return false;
  checkedFontData = data;
  return true;
}

export function decodeFontData(data: string): Uint8Array {
  if (!isFontData(data)) throw new Error(FONT_DATA_INVALID);
  const binary = atob(data);
  if (binary.length > MAX_FONT_BYTES) throw new Error('Font vượt 8 MB.');
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

export function glyphResultText(missing: string[]): string {
  return missing.length > 0 ? `Font thiếu ký tự: ${missing.join(' ')}` : 'Font có các ký tự trong nội dung chính.';
}
