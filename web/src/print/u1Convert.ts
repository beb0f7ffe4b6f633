// Converting a multi-colour project for the four-head U1 printer: the
// guarded look at a ZIP's central directory before anything is unpacked,
// the checked opening of a project, and re-encoding the per-face painting
// of a triangle under a new head mapping. Failures are thrown as Error with
// the message the user sees.
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { PRINTERS } from '../../../geometry/maker/printer_settings.js';
import { modelPreset, settingsForMachine } from './presetTable';
import { elementsNamed, MODEL_SETTINGS, parseModel, parseXml, PROJECT_SETTINGS, ROOT_MODEL, serializeModel, serializeXml } from './threeMfProject';

export const U1_PRINTER = 'Snapmaker U1';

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

// The source's filament count: its filament colours, else one.
export function filamentCount(config: Record<string, unknown>): number {
  const colours = config.filament_colour;
  return Array.isArray(colours) && colours.length > 0 ? colours.length : 1;
}

// The heads of a newly opened source: head k on filament k, on the last
// filament for heads beyond the count.
export function headsOn(count: number): number[] {
  return [0, 1, 2, 3].map((slot) => Math.min(slot, count - 1));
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

// ---- Conversion --------------------------------------------------------------

export type U1Support = 'auto' | 'off' | 'normal' | 'tree';

export interface U1Options {
  layerHeight: number;
  support: U1Support;
  recenter: boolean;
  stripGcode: boolean;
  carrySettings: boolean;
  slots: number[];
  profile?: Record<string, unknown>;
  colors?: (string | undefined)[];
}

export interface U1Result {
  bytes: Uint8Array;
  log: string[];
  config: Record<string, unknown>;
}

export const DEFAULT_U1_OPTIONS: U1Options = {
  layerHeight: 0.2,
  support: 'auto',
  recenter: true,
  stripGcode: true,
  carrySettings: true,
  slots: [0, 1, 2, 3],
};

export const CARRIED_SETTINGS = [
  'nozzle_temperature',
  'nozzle_temperature_initial_layer',
  'hot_plate_temp',
  'hot_plate_temp_initial_layer',
  'textured_plate_temp',
  'textured_plate_temp_initial_layer',
  'filament_flow_ratio',
  'filament_density',
  'filament_cost',
  'filament_diameter',
  'filament_max_volumetric_speed',
  'fan_min_speed',
  'fan_max_speed',
];

const OPTIONS_INVALID = 'Thông số U1 không hợp lệ';
const BED = 270;
// The printer and process presets the U1's own projects name.
const U1_PRESETS = PRINTERS.u1.settings;
const U1_MACHINE = modelPreset(U1_PRINTER)?.machine ?? { name: U1_PRINTER };
// The process settings the conversion sets.
const PROCESS_KEYS = ['layer_height', 'enable_support', 'support_type'];

export function checkU1Options(o: U1Options): void {
  const layerOk = typeof o.layerHeight === 'number' && Number.isFinite(o.layerHeight) && o.layerHeight >= 0.05 && o.layerHeight <= 0.4;
  const supportOk = ['auto', 'off', 'normal', 'tree'].includes(o.support);
  const slotsOk = Array.isArray(o.slots) && o.slots.length === 4 && o.slots.every((s) => Number.isInteger(s) && s >= 0 && s <= 31);
  if (!layerOk || !supportOk || !slotsOk) fail(OPTIONS_INVALID);
}

function textList(value: unknown): string[] | null {
  return Array.isArray(value) && value.length > 0 ? value.map((v) => String(v)) : null;
}

function chosenSupport(o: U1Options, source: Record<string, unknown>): Exclude<U1Support, 'auto'> {
  if (o.support !== 'auto') return o.support;
  if (String(source.enable_support) !== '1') return 'off';
  return String(source.support_type ?? '').includes('tree') ? 'tree' : 'normal';
}

// The U1's settings for the heads. The keys set here from the options and
// the source are listed as changed from the system presets, which would
// otherwise replace them with the presets' own values.
function u1Settings(o: U1Options, source: Record<string, unknown>): Record<string, unknown> {
  const types = textList(source.filament_type) ?? ['PLA'];
  const colours = textList(source.filament_colour) ?? ['#FFFFFF'];
  const settings: Record<string, unknown> = { ...(o.profile ?? {}) };
  settings.printer_model = U1_PRINTER;
  settings.printer_settings_id = U1_PRESETS.printer_settings_id;
  settings.print_settings_id = U1_PRESETS.print_settings_id;
  settings.printable_area = ['0x0', '270x0', '270x270', '0x270'];
  settings.nozzle_diameter = ['0.4', '0.4', '0.4', '0.4'];
  settings.layer_height = String(o.layerHeight);
  const headTypes = o.slots.map((slot) => types[slot] ?? 'PLA');
  settings.filament_type = headTypes;
  settings.filament_colour = o.slots.map((slot, head) => o.colors?.[head] ?? colours[slot] ?? '#FFFFFF');
  settings.filament_settings_id = headTypes.map((type) => `Generic ${type}`);
  settings.from = 'project';
  const carried: string[] = [];
  if (o.carrySettings) {
    for (const key of CARRIED_SETTINGS) {
      const values = textList(source[key]) && (source[key] as unknown[]);
      if (!values) continue;
      settings[key] = o.slots.map((slot) => values[slot] ?? values[0]);
      carried.push(key);
    }
  }
  const support = chosenSupport(o, source);
  settings.enable_support = support === 'off' ? '0' : '1';
  settings.support_type = support === 'tree' ? 'tree(auto)' : 'normal(auto)';
  settings.different_settings_to_system = [PROCESS_KEYS.join(';'), ...o.slots.map(() => carried.join(';')), ''];
  return settingsForMachine(settings, U1_MACHINE);
}

// The shift that puts the centre of the source bed on the centre of the
// U1 bed, or null when the source names no usable bed.
function bedShift(source: Record<string, unknown>): [number, number] | null {
  const area = textList(source.printable_area);
  if (!area) return null;
  const corners = area
    .map((corner) => corner.split('x').map(Number))
    .filter((c) => c.length === 2 && c.every(Number.isFinite));
  if (corners.length < 3) return null;
  const xs = corners.map((c) => c[0]);
  const ys = corners.map((c) => c[1]);
  return [BED / 2 - (Math.min(...xs) + Math.max(...xs)) / 2, BED / 2 - (Math.min(...ys) + Math.max(...ys)) / 2];
}

function shiftTransforms(doc: Document, dx: number, dy: number): void {
  for (const el of [...elementsNamed(doc, 'item'), ...elementsNamed(doc, 'assemble_item')]) {
    const transform = el.getAttribute('transform');
    if (transform === null) continue;
    const m = transform.trim().split(/\s+/).map(Number);
    if (m.length !== 12 || !m.every(Number.isFinite)) fail('Transform 3MF không hợp lệ');
    m[9] += dx;
    m[10] += dy;
    el.setAttribute('transform', m.join(' '));
  }
}

function isIdentity(slots: readonly number[]): boolean {
  return slots.every((slot, i) => slot === i);
}

function mapperFor(slots: readonly number[]): (state: number) => number {
  return (state) => {
    const head = headOfFilament(state, slots);
    if (head === undefined) fail(`Filament ${state} đang được dùng nhưng chưa gán vào đầu U1`);
    return head;
  };
}

// Re-encodes every painted triangle of one model; answers how many changed
// attributes it met (an identity mapping leaves each value as it was).
function remapPainting(text: string, o: U1Options): { text: string; count: number } {
  if (!isIdentity(o.slots) && /\s(?:[A-Za-z_][\w.-]*:)?segmentation\s*=/.test(text)) fail('Định dạng segmentation chưa được xác định; chưa thể đổi mapping an toàn.');
  const map = mapperFor(o.slots);
  let count = 0;
  const next = text.replace(/<([A-Za-z_][\w.-]*:)?triangle\b[^>]*>/g, (tag) =>
    tag.replace(/(\s(?:[A-Za-z_][\w.-]*:)?(?:paint_color|mmu_segmentation)\s*=\s*)(["'])([^"']*)\2/g, (_all, head: string, quote: string, value: string) => {
      count += 1;
      return `${head}${quote}${reencodePaint(value, map)}${quote}`;
    }),
  );
  return { text: next, count };
}

function isSlicedLeftover(name: string): boolean {
  return /\.gcode(\.md5)?$/i.test(name) || /^Metadata\/plate_\d+\.json$/i.test(name);
}

export function convertToU1(bytes: Uint8Array, o: U1Options): U1Result {
  const { files, config } = openCheckedProject(bytes);
  checkU1Options(o);
  const log: string[] = [];
  const settings = u1Settings(o, config);
  log.push('Đã đặt máy U1, bàn in 270 × 270 mm và 4 đầu in.');
  const shift = o.recenter ? bedShift(config) : null;
  if (shift) {
    const [dx, dy] = shift;
    for (const name of [ROOT_MODEL, MODEL_SETTINGS]) {
      if (!files[name]) continue;
      const doc = parseModel(strFromU8(files[name]), 'Transform 3MF không hợp lệ');
      shiftTransforms(doc, dx, dy);
      files[name] = strToU8(serializeModel(doc));
    }
    log.push(`Dịch tâm bàn in ${dx} / ${dy} mm.`);
  }
  let painted = 0;
  for (const name of Object.keys(files)) {
    if (!name.toLowerCase().endsWith('.model')) continue;
    const remapped = remapPainting(strFromU8(files[name]), o);
    painted += remapped.count;
    files[name] = strToU8(remapped.text);
  }
  if (painted > 0) log.push(`Đã ánh xạ ${painted} vùng tô màu, giữ cây chia tam giác và vị trí vùng tô.`);
  if (files[MODEL_SETTINGS]) {
    const doc = parseXml(strFromU8(files[MODEL_SETTINGS]), 'Profile JSON bị hỏng');
    const map = mapperFor(o.slots);
    for (const el of elementsNamed(doc, 'metadata')) {
      if (el.getAttribute('key') !== 'extruder') continue;
      const state = Number(el.getAttribute('value'));
      // A value that names no filament is not ours to rewrite.
      if (!Number.isInteger(state) || state < 0) continue;
      el.setAttribute('value', String(map(state)));
    }
    files[MODEL_SETTINGS] = strToU8(serializeXml(doc));
    log.push('Đã ánh xạ extruder theo đầu U1 đã chọn.');
  }
  let stripped = 0;
  if (o.stripGcode) {
    for (const name of Object.keys(files)) {
      if (!isSlicedLeftover(name)) continue;
      delete files[name];
      stripped += 1;
    }
  }
  files[PROJECT_SETTINGS] = strToU8(JSON.stringify(settings, null, 2));
  log.push(`Đã gỡ ${stripped} file slice; cần slice lại trên Snapmaker Orca.`);
  if (!o.profile) log.push('Chưa nhập profile máy chuẩn: chỉ chuyển cấu trúc/mapping, kiểm tra preset U1 trong slicer trước khi in.');
  return { bytes: zipSync(files), log, config: settings };
}

export interface U1TemplateDocument {
  source: Uint8Array;
  filename: string;
  count: number;
  o: U1Options;
}

const TEMPLATE_MEMBERS = ['source', 'filename', 'count', 'o'];

// A tool document coming back from the template library: only the known
// members, a package that passes the ZIP checks and usable options.
export function checkU1Template(value: unknown): U1TemplateDocument {
  const invalid = 'Tệp mẫu U1 không hợp lệ';
  if (typeof value !== 'object' || value === null || Array.isArray(value)) fail(invalid);
  const v = value as Record<string, unknown>;
  if (Object.keys(v).some((key) => !TEMPLATE_MEMBERS.includes(key))) fail(invalid);
  const isByteList = Array.isArray(v.source) && v.source.every((b) => Number.isInteger(b) && b >= 0 && b <= 255);
  const source = v.source instanceof Uint8Array ? v.source : isByteList ? Uint8Array.from(v.source as number[]) : null;
  if (source === null) fail(invalid);
  try {
    checkZip(source);
  } catch {
    fail(invalid);
  }
  const o = v.o as U1Options | undefined;
  if (typeof o !== 'object' || o === null) fail(OPTIONS_INVALID);
  checkU1Options(o);
  const count = Number.isInteger(v.count) && (v.count as number) >= 1 ? (v.count as number) : 1;
  return { source, filename: typeof v.filename === 'string' ? v.filename : '', count, o: { ...DEFAULT_U1_OPTIONS, ...o } };
}
