// Converting a multi-colour project for the four-head U1 printer: the
// guarded look at a ZIP's central directory before anything is unpacked,
// the checked opening of a project, and re-encoding the per-face painting
// of a triangle under a new head mapping. Failures are thrown as Error with
// the message the user sees.
import { strFromU8, unzipSync } from 'fflate';
import { PROJECT_SETTINGS, ROOT_MODEL } from './threeMfProject';

export const MAX_ZIP_BYTES = 104_857_600;
export const MAX_ZIP_ENTRIES = 2000;
export const MAX_ENTRY_BYTES = 134_217_728;
export const MAX_TOTAL_BYTES = 268_435_456;
export const MAX_PAINT_DIGITS = 65_536;
export const MAX_PAINT_STATE = 32;

const EOCD_SIGNATURE = 0x06054b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const EOCD_SIZE = 22;
const CENTRAL_HEAD_SIZE = 46;
const EOCD_SEARCH = 65_557;

function fail(message: string): never {
  throw new Error(message);
}

export function isUnsafeZipName(name: string): boolean {
  return name.startsWith('/') || name.includes('\\') || name.split('/').includes('..') || /^[A-Za-z]:/.test(name);
}

function findEndOfDirectory(view: DataView): number {
  const last = view.byteLength - EOCD_SIZE;
  const first = Math.max(0, view.byteLength - EOCD_SEARCH);
  for (let at = last; at >= first; at -= 1) {
    if (view.getUint32(at, true) === EOCD_SIGNATURE) return at;
  }
  return fail('Không tìm thấy ZIP directory');
}

// Checks the central directory so that a hostile or oversized package is
// refused before a single member is inflated.
export function checkZip(bytes: Uint8Array): void {
  if (bytes.byteLength < EOCD_SIZE || bytes.byteLength > MAX_ZIP_BYTES) fail('File ZIP/3MF không hợp lệ hoặc vượt 100 MB');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = findEndOfDirectory(view);
  const count = view.getUint16(end + 10, true);
  const offset = view.getUint32(end + 16, true);
  if (count === 0xffff || offset === 0xffffffff || count > MAX_ZIP_ENTRIES) fail('ZIP64 hoặc quá nhiều mục không được hỗ trợ');
  let at = offset;
  let total = 0;
  for (let i = 0; i < count; i += 1) {
    if (at + CENTRAL_HEAD_SIZE > bytes.byteLength || view.getUint32(at, true) !== CENTRAL_SIGNATURE) fail('ZIP directory hỏng');
    const flags = view.getUint16(at + 8, true);
    const method = view.getUint16(at + 10, true);
    if ((flags & 1) !== 0 || (method !== 0 && method !== 8)) fail('ZIP mã hóa hoặc phương thức nén không hỗ trợ');
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    const next = at + CENTRAL_HEAD_SIZE + nameLength + extraLength + commentLength;
    if (next > bytes.byteLength) fail('ZIP directory bị cắt');
    const name = strFromU8(bytes.subarray(at + CENTRAL_HEAD_SIZE, at + CENTRAL_HEAD_SIZE + nameLength));
    if (isUnsafeZipName(name)) fail('Đường dẫn ZIP không an toàn');
    total += size;
    if (size > MAX_ENTRY_BYTES || total > MAX_TOTAL_BYTES) fail('File giải nén vượt giới hạn');
    at = next;
  }
}

export interface CheckedProject {
  files: Record<string, Uint8Array>;
  config: Record<string, unknown>;
}

export function openCheckedProject(bytes: Uint8Array): CheckedProject {
  checkZip(bytes);
  let files: Record<string, Uint8Array>;
  try {
    files = unzipSync(bytes);
  } catch {
    return fail('File ZIP/3MF không hợp lệ hoặc vượt 100 MB');
  }
  if (!files[ROOT_MODEL]) fail('Thiếu mô hình 3MF, hãy chọn project chưa slice');
  let config: Record<string, unknown> = {};
  const settings = files[PROJECT_SETTINGS];
  if (settings) {
    try {
      const parsed: unknown = JSON.parse(strFromU8(settings));
      if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) throw new Error('not an object');
      config = parsed as Record<string, unknown>;
    } catch {
      fail('Profile JSON bị hỏng');
    }
  }
  return { files, config };
}

// The head (1..4) that prints source filament `state`, 0 for unpainted;
// undefined when no head carries it.
export function headOfFilament(state: number, slots: readonly number[]): number | undefined {
  if (state === 0) return 0;
  const position = slots.indexOf(state - 1);
  return position < 0 ? undefined : position + 1;
}

// Re-encodes one triangle's painting. The text is a preorder tree of
// nibbles read from its last digit; split nodes are copied as they are and
// every leaf is written again with its mapped state. The text comes back
// unchanged when no leaf changed, so an identity mapping keeps every byte.
export function reencodePaint(text: string, mapState: (state: number) => number | undefined): string {
  if (text.length > MAX_PAINT_DIGITS || !/^[0-9A-Fa-f]*$/.test(text)) fail('Dữ liệu tô màu từng mặt không hợp lệ');
  let cursor = text.length - 1;
  const take = (): number => {
    if (cursor < 0) fail('Cây tô màu từng mặt bị cắt');
    const nibble = parseInt(text[cursor], 16);
    cursor -= 1;
    return nibble;
  };
  const out: number[] = [];
  let changed = false;
  // Walked with a count of pending nodes rather than recursion: a deep,
  // lopsided tree must not exhaust the call stack.
  let pending = 1;
  while (pending > 0) {
    pending -= 1;
    const nibble = take();
    const split = nibble & 3;
    if (split !== 0) {
      if (split < 3 && nibble >> 2 > 2) fail('Cạnh chia vùng tô không hợp lệ');
      out.push(nibble);
      pending += split + 1;
      continue;
    }
    let state = nibble >> 2;
    if (state === 3) {
      for (;;) {
        const more = take();
        state += more;
        if (state > MAX_PAINT_STATE) fail('Filament tô màu vượt giới hạn 32');
        if (more < 15) break;
      }
    }
    const mapped = mapState(state);
    if (mapped === undefined || !Number.isInteger(mapped) || mapped < 0 || mapped > 4) fail('Filament vùng tô chưa gán vào đầu U1');
    if (mapped !== state) changed = true;
    if (mapped <= 2) out.push(mapped * 4);
    else out.push(12, mapped - 3);
  }
  if (cursor >= 0) fail('Cây tô màu từng mặt có dữ liệu thừa');
  if (!changed) return text;
  return out
    .reverse()
    .map((n) => n.toString(16).toUpperCase())
    .join('');
}
