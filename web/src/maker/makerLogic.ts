// The maker studio's rules that need no screen: which fields the form
// shows, how they group, the printer's colour capacity, the working size of
// a loaded picture, the colour-slot check, local recolouring, the build
// requests, the failure texts, and the picture editor's edit list.
import { FIELD_BY_ID, FIELDS, MODEPRESET, SPEC, V, isField, type SpecField, type Values } from './makerTable';

// ---- Field visibility -------------------------------------------------------

const TERM = /^([A-Za-z0-9_]+)(!=|=|~|>|<)(.*)$/;

function valueText(value: unknown): string {
  if (typeof value === 'boolean') return value ? '1' : '0';
  if (value === undefined || value === null) return '';
  return String(value);
}

// One term of a condition; a term of another shape hides the field.
function termHolds(term: string, values: Values): boolean {
  const match = TERM.exec(term);
  if (!match) return false;
  const [, id, op, expected] = match;
  const actual = valueText(values[id]);
  if (op === '=') return actual === expected;
  if (op === '!=') return actual !== expected;
  if (op === '~') return expected.split(',').includes(actual);
  const a = Number(actual);
  const b = Number(expected);
  return op === '>' ? a > b : a < b;
}

export function conditionHolds(dep: string, values: Values): boolean {
  return dep.split('&').every((term) => termHolds(term, values));
}

export function fieldVisible(field: SpecField, mode: string, values: Values): boolean {
  if (field.id === 'layerStep' || !(field.id in V) || field.t === 'a' || field.t === 'f') return false;
  if (field.mode && !field.mode.split(',').includes(mode)) return false;
  if (!field.dep) return true;
  // Only the strap can be built from lettering; every other mode reads as a picture body.
  const seen = mode === 'strap' ? values : { ...values, thanTu: 'anh' };
  return conditionHolds(field.dep, seen);
}

// ---- Form groups ------------------------------------------------------------

export type FormSection = 'image' | 'product' | 'text' | 'materials' | 'print';

export interface FormGroup {
  name: string;
  section: FormSection;
  fields: SpecField[];
}

function groupOf(id: string, heading: string): { section: FormSection; name: string } {
  if (id === 'linkBody') return { section: 'materials', name: 'Màu bộ phận thân & khay' };
  if (['res', 'smooth', 'minA', 'denoise'].includes(id)) return { section: 'image', name: 'Làm sạch & xử lý ảnh' };
  if (id === 'eps' || id === 'tension') return { section: 'product', name: 'Độ mượt đường viền' };
  if (id === 'layerH' || id === 'layerStep') return { section: 'print', name: 'Lớp in' };
  if (['layerBand', 'bandCore', 'bandCap'].includes(id)) return { section: 'print', name: 'Tối ưu lớp màu khi in' };
  if (id === 'bevelChu') return { section: 'text', name: 'Bo mép chữ' };
  if (id.startsWith('topBevel') || id === 'bevelGop') return { section: 'product', name: 'Bo mép sản phẩm' };
  if (id === 'baseH' || id === 'plateT') return { section: 'product', name: 'Độ dày thân & đế' };
  if (['artMode', 'flatTop', 'artH', 'rimOn', 'rimH', 'splitObj'].includes(id)) return { section: 'product', name: 'Hoạ tiết & lớp nền' };
  if (id.startsWith('imp')) return { section: 'product', name: 'Mô hình bổ sung' };
  return { section: 'product', name: heading };
}

// Every field but `k`, grouped in table order; equal name and section share a group.
export function formGroups(): FormGroup[] {
  const groups: FormGroup[] = [];
  let heading = '';
  for (const entry of SPEC) {
    if (!isField(entry)) {
      heading = entry.g;
      continue;
    }
    if (entry.id === 'k') continue;
    const { section, name } = groupOf(entry.id, heading);
    let group = groups.find((g) => g.name === name && g.section === section);
    if (!group) {
      group = { name, section, fields: [] };
      groups.push(group);
    }
    group.fields.push(entry);
  }
  return groups;
}

export function stripMarkup(text: string): string {
  return text.replace(/<[^>]*>/g, '');
}

// ---- Printer and colour capacity --------------------------------------------

export const CAPACITIES = [4, 8, 12, 16] as const;

export function colourCapacity(machine: string, chosen: number): number {
  return machine === 'u1' ? 4 : chosen;
}

// `k` lowered to the capacity (and kept within the field's own range).
export function clampColours(values: Values, capacity: number): Values {
  const k = Number(values.k);
  const low = FIELD_BY_ID.get('k')?.min ?? 1;
  const next = Math.max(low, Math.min(capacity, Number.isFinite(k) ? Math.round(k) : capacity));
  return next === values.k ? values : { ...values, k: next };
}

// ---- Pictures ---------------------------------------------------------------

export const MAX_PICTURE_BYTES = 20_971_520;
export const MAX_PICTURE_PIXELS = 32_000_000;
export const PICTURE_TOO_LARGE = 'Ảnh vượt 20 MB';
export const PICTURE_TOO_MANY_PIXELS = 'Ảnh vượt 32 triệu pixel';
export const PICTURE_UNREADABLE = 'Không đọc được ảnh';

export function workingSize(width: number, height: number, resolution: number): { width: number; height: number } {
  const scale = Math.min(1, resolution / Math.max(width, height));
  return { width: Math.max(8, Math.round(width * scale)), height: Math.max(8, Math.round(height * scale)) };
}

// ---- Colour slots and recolouring -------------------------------------------

export interface MakerPart {
  name: string;
  color: string;
  role?: unknown;
  triangles: Float32Array;
  editKey?: string;
  layerIndex?: number;
  art?: boolean;
  z0?: number;
  z1?: number;
  bevelable?: boolean;
  materialRole?: string;
  slot?: number;
  [member: string]: unknown;
}

export interface MakerLayers {
  colors?: Record<string, string>;
  slots?: Record<string, number>;
  heights?: Record<string, number>;
  bevels?: Record<string, { shape: string; r: number; seg: number }>;
  partColors?: Record<string, string>;
  partSlots?: Record<string, number>;
  roleColors?: Record<string, string>;
  roleSlots?: Record<string, number>;
  individual?: boolean;
  flip?: boolean;
  baseColor?: number;
  bgSel?: number | null;
  [member: string]: unknown;
}

export function colourSlotProblem(parts: readonly MakerPart[], capacity: number): string | null {
  const colours = new Set(parts.map((part) => String(part.color).toLowerCase()));
  if (colours.size > capacity) {
    return `Mẫu đang dùng ${colours.size} màu, nhưng máy chỉ có ${capacity} khe vật liệu. Chọn cùng màu cho các khối để giảm còn tối đa ${capacity} màu.`;
  }
  if (parts.some((part) => typeof part.slot === 'number' && part.slot > capacity)) {
    return `Có bộ phận dùng khe vật liệu vượt quá ${capacity}. Hãy gán lại vào khe 1–${capacity}.`;
  }
  return null;
}

function materialRoleOf(part: MakerPart): string | undefined {
  if (part.materialRole) return part.materialRole;
  return typeof part.role === 'string' && part.role !== '' ? part.role : undefined;
}

export function partKeyOf(part: MakerPart): string {
  return part.editKey ?? part.name;
}

export function effectiveColour(part: MakerPart, layers: MakerLayers): string {
  const own = layers.individual ? layers.partColors?.[partKeyOf(part)] : undefined;
  if (own) return own;
  const role = materialRoleOf(part);
  if (role) return layers.roleColors?.[role] ?? part.color;
  return layers.colors?.[String(part.layerIndex ?? 0)] ?? part.color;
}

// The parts recoloured by the layers, or the refusal when they would need
// more material slots than the printer has.
export function recolourParts(
  parts: readonly MakerPart[],
  layers: MakerLayers,
  capacity: number,
): { parts: MakerPart[] } | { error: string } {
  const next = parts.map((part) => ({ ...part, color: effectiveColour(part, layers) }));
  const count = new Set(next.map((part) => part.color.toLowerCase())).size;
  if (count > capacity) {
    return {
      error: `Mẫu sẽ dùng ${count} màu, vượt ${capacity} khe vật liệu. Chọn màu đã có cho bộ phận này hoặc tăng số khe nếu máy hỗ trợ.`,
    };
  }
  return { parts: next };
}

// ---- Failure texts ----------------------------------------------------------

const GLYPH = /UNSUPPORTED_GLYPH:(\S+)/u;

export function unsupportedGlyph(text: string | undefined): string | null {
  const match = text ? GLYPH.exec(text) : null;
  return match ? match[1] : null;
}

export function glyphMessage(glyph: string): string {
  return `Font đang chọn không có ký tự “${glyph}”. Chọn font hỗ trợ tiếng Việt hoặc bấm “Dùng Be Vietnam Pro”.`;
}

// ---- Build timing -----------------------------------------------------------

export function fullBuildDelay(changeKey: string, desktop: boolean): number {
  if (changeKey.startsWith('text:')) return 700;
  if (changeKey.startsWith('value:')) return 250;
  return desktop ? 50 : 250;
}

export const PREVIEW_BUILD_DELAY_MS = 100;

// ---- Mode and presets -------------------------------------------------------

export function valuesForMode(values: Values, mode: string): Values {
  return { ...values, ...(MODEPRESET[mode] ?? {}) };
}

export function presetValues(mode: string, preset: Values): Values {
  return { ...V, ...(MODEPRESET[mode] ?? {}), ...preset };
}

export const CONTOUR_FIELDS = ['eps', 'tension', 'denoise', 'smooth', 'minA'];

export function numberFieldIds(): string[] {
  return FIELDS.filter((field) => field.t === 'r').map((field) => field.id);
}

// ---- Edits ------------------------------------------------------------------

export const MAX_EDITS = 100;
export const MAX_STROKE_NUMBERS = 2000;

export type Edit = Record<string, unknown> & { cmd: string };

export function pointerToPicture(
  px: number,
  py: number,
  rect: { left: number; top: number; width: number; height: number },
  width: number,
  height: number,
): { x: number; y: number } {
  const s = Math.min(rect.width / width, rect.height / height);
  const x = (px - rect.left - (rect.width - width * s) / 2) / s;
  const y = (py - rect.top - (rect.height - height * s) / 2) / s;
  return { x: Math.max(0, Math.min(width - 1, x)), y: Math.max(0, Math.min(height - 1, y)) };
}

// A move appends its point only while the release point still fits.
export function extendStroke(stroke: readonly number[], x: number, y: number): number[] {
  return stroke.length < MAX_STROKE_NUMBERS - 2 ? [...stroke, x, y] : [...stroke];
}

export function appendEdit(edits: readonly Edit[], edit: Edit): Edit[] | null {
  return edits.length >= MAX_EDITS ? null : [...edits, edit];
}

export function clickEdit(tool: string, x: number, y: number, ci: number): Edit {
  return { cmd: tool, x: Math.floor(x), y: Math.floor(y), ci, cut: true };
}

export function strokeEdit(tool: string, points: number[], brush: number, longer: number, ci: number): Edit {
  if (tool === 'frame' || tool === 'ellipse') {
    const n = points.length;
    return { cmd: 'frame', box: [points[0], points[1], points[n - 2], points[n - 1]], shape: tool === 'ellipse' ? 'ellipse' : 'rect', mode: 'keep', cut: true };
  }
  return { cmd: tool, pts: points, wpx: Math.min(brush, longer), ci, cut: true };
}

function scaleAlternating(values: unknown, kx: number, ky: number): unknown {
  return Array.isArray(values) ? values.map((v, i) => Number(v) * (i % 2 === 0 ? kx : ky)) : values;
}

export function rescaleEdits(edits: readonly Edit[], from: { width: number; height: number }, to: { width: number; height: number }): Edit[] {
  const kx = to.width / from.width;
  const ky = to.height / from.height;
  const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));
  return edits.map((edit) => {
    const next: Edit = { ...edit };
    if (typeof edit.x === 'number') next.x = clamp(Math.floor(edit.x * kx), 0, to.width - 1);
    if (typeof edit.y === 'number') next.y = clamp(Math.floor(edit.y * ky), 0, to.height - 1);
    if ('pts' in edit) next.pts = scaleAlternating(edit.pts, kx, ky);
    if ('box' in edit) next.box = scaleAlternating(edit.box, kx, ky);
    if (typeof edit.wpx === 'number') next.wpx = clamp((edit.wpx * (kx + ky)) / 2, 1, Math.min(128, Math.max(to.width, to.height)));
    return next;
  });
}

// ---- Clicky assembly test ---------------------------------------------------

export interface MakerAssembly {
  x: number;
  y: number;
  z: number;
  xoay: number;
  lat: boolean;
}

export interface AssemblyResult {
  assembled: boolean;
  flipped: boolean;
  parts: MakerPart[];
  fit: { delta: number; nhanMax: number; chan: string; lechVai: number; chanKimLoai: number; vuong?: string };
}

export const NEW_ASSEMBLY: MakerAssembly = { x: 0, y: 0, z: 0, xoay: 0, lat: false };

// Z shifts of the product's parts and of the reference parts for a press of `press` mm.
export function assemblyOffsets(parts: readonly MakerPart[], result: AssemblyResult, press: number): { parts: number[]; reference: number[] } {
  const p = Math.max(0, Math.min(result.fit.nhanMax, press));
  const fixed = new Set(['housing', 'chu', 'chude']);
  return {
    parts: parts.map((part) => (result.assembled && !fixed.has(String(part.role)) ? result.fit.delta - p : 0)),
    reference: result.parts.map((part) => (part.role === 'truc' ? (result.flipped ? p : -p) : 0)),
  };
}

export function assemblyFitText(fit: AssemblyResult['fit']): string {
  return `Đỡ tại: ${fit.chan}. Lệch vai: ${fit.lechVai.toFixed(2)} mm. Chân kim loại chạm: ${fit.chanKimLoai.toFixed(2)} mm.`;
}

// ---- Export replies ---------------------------------------------------------

export const EXPORT_REPLY_INVALID = 'Tệp xuất không hợp lệ';

export const EXPORT_TYPES: Record<string, string> = { '3mf': 'model/3mf', svg: 'image/svg+xml', stl: 'model/stl' };

// The native export answers the file as a JSON list of byte values; a raw
// body or text is taken as it is. Anything else is refused rather than
// saved as a broken file.
export function exportReplyBytes(reply: unknown): Uint8Array {
  if (reply instanceof Uint8Array) return reply;
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (typeof reply === 'string' && reply.length > 0) return new TextEncoder().encode(reply);
  if (!Array.isArray(reply) || reply.length === 0) throw new Error(EXPORT_REPLY_INVALID);
  const bytes = new Uint8Array(reply.length);
  for (let i = 0; i < reply.length; i++) {
    const v = reply[i];
    if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > 255) throw new Error(EXPORT_REPLY_INVALID);
    bytes[i] = v;
  }
  return bytes;
}
