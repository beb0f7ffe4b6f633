// The maker studio's rules that need no screen: which fields the form
// shows, how they group (also under a template configuration), the
// printer's colour capacity, the working size of a loaded picture, the
// colour-slot check, local recolouring, heights pinned to single parts, the
// build requests, the failure texts, the console's labels, and the picture
// editor's edit list.
import type { TemplateConfig, TemplateField } from '../template/templateConfig';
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

export function groupOf(id: string, heading: string): { section: FormSection; name: string } {
  // Offered only under a template configuration, beside the colours.
  if (id === 'k') return { section: 'materials', name: 'Số màu & vật liệu' };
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

// The heading a field falls under in the table.
const HEADING_OF = (() => {
  const out = new Map<string, string>();
  let heading = '';
  for (const entry of SPEC) {
    if (!isField(entry)) heading = entry.g;
    else out.set(entry.id, heading);
  }
  return out;
})();

// Where a template field of the maker design sits: text members with the
// text, colours with the materials, a maker value where the form groups it.
export function templateFieldSection(field: TemplateField): FormSection {
  if (field.path.startsWith('text.')) return 'text';
  if (field.type === 'color') return 'materials';
  const id = field.path.startsWith('values.') ? field.path.slice('values.'.length) : '';
  if (id && FIELD_BY_ID.has(id)) return groupOf(id, HEADING_OF.get(id) ?? '').section;
  return 'product';
}

export const TEMPLATE_NUMBER_HEADING = 'Kích thước & lắp ghép';

// The number boxes a template configuration leaves at the top of the form:
// each number field the template does not cover that is `size`, `hBossW` in
// mode "clicky", the field last focused from the console, or one whose label
// a warning or the error names.
export function templateNumberFields(config: TemplateConfig, mode: string, focused: string | null, messages: readonly string[]): SpecField[] {
  const covered = new Set(config.groups.flatMap((group) => group.fields.map((field) => field.path)));
  return FIELDS.filter((field) => {
    if (field.t !== 'r' || covered.has(`values.${field.id}`) || !(field.id in V)) return false;
    if (field.mode && !field.mode.split(',').includes(mode)) return false;
    if (field.id === 'size' || (field.id === 'hBossW' && mode === 'clicky') || field.id === focused) return true;
    return messages.some((message) => message.includes(field.l));
  });
}

export function hBossWNote(): string {
  return `Giảm độ dày vách để tăng khoảng trống cho cap; không thấp hơn ${FIELD_BY_ID.get('hBossW')?.min ?? 0} mm.`;
}

export function stripMarkup(text: string): string {
  return text.replace(/<[^>]*>/g, '');
}

// ---- Printer and colour capacity --------------------------------------------

export const CAPACITIES = [4, 8, 12, 16] as const;

export function colourCapacity(machine: string, chosen: number): number {
  return machine === 'u1' ? 4 : chosen;
}

export function coloursLoweredText(from: number, to: number): string {
  return `Số màu của mẫu giảm từ ${from} xuống ${to} cho vừa khả năng in màu của máy. Bấm “Quay lại” để lấy lại.`;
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
// The studio works on at most 1280 px a side, so a smaller copy loses nothing.
export const PICTURE_TOO_MANY_PIXELS = 'Ảnh vượt 32 triệu pixel. Hãy thu nhỏ ảnh (cạnh dài khoảng 2000 px là đủ, studio chỉ dùng tối đa 1280 px) rồi chọn lại.';
export const PICTURE_UNREADABLE = 'Không đọc được ảnh';

export function workingSize(width: number, height: number, resolution: number): { width: number; height: number } {
  const scale = Math.min(1, resolution / Math.max(width, height));
  return { width: Math.max(8, Math.round(width * scale)), height: Math.max(8, Math.round(height * scale)) };
}

// The choices of "Độ phân giải xử lý", in px, smallest first.
export const RESOLUTIONS: readonly number[] = (FIELD_BY_ID.get('res')?.opts ?? []).map(([value]) => Number(value)).sort((a, b) => a - b);

// The working resolution of a picture that a tool made: a picture larger
// than the setting in force takes the smallest choice that holds it, so
// that the setting says the size the studio works at (and choosing a
// smaller one shrinks it).
export function resolutionHolding(picture: { width: number; height: number }, setting: string): string {
  const side = Math.max(picture.width, picture.height);
  if (side <= Number(setting)) return setting;
  return String(RESOLUTIONS.find((choice) => choice >= side) ?? RESOLUTIONS[RESOLUTIONS.length - 1]);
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
  pieceKey?: string;
  [member: string]: unknown;
}

// The part the user picked, as it is found again in a new build's parts.
export interface PartSelection {
  key: string;
  // The picked picture part's own key, which tells blocks of one layer apart.
  piece?: string;
  // The palette layer of a picked picture part.
  layer?: number;
}

export const partKey = (part: MakerPart) => part.editKey ?? part.name;

export function selectionOf(part: MakerPart): PartSelection {
  return {
    key: partKey(part),
    piece: typeof part.pieceKey === 'string' ? part.pieceKey : undefined,
    layer: part.art ? (part.layerIndex ?? 0) : undefined,
  };
}

// The same block, else the part of the same key, else the picture part of
// the same layer (a rebuild may cut a layer into other blocks).
export function selectedPart(parts: MakerPart[], selection: PartSelection | null): MakerPart | undefined {
  if (!selection) return undefined;
  return (
    (selection.piece !== undefined ? parts.find((p) => p.pieceKey === selection.piece) : undefined) ??
    parts.find((p) => partKey(p) === selection.key) ??
    (selection.layer !== undefined ? parts.find((p) => p.art && (p.layerIndex ?? 0) === selection.layer) : undefined)
  );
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

// ---- Heights pinned to single parts -----------------------------------------

// The `heights` key the part editor writes for a part: with "Màu riêng từng
// khối" a picture part's own key (its colour index and a pixel of it, named
// by the builder), else the part's edit key (a colour layer's "c" + index).
export function partHeightKey(part: MakerPart, layers: MakerLayers): string {
  if (layers.individual && part.art && typeof part.pieceKey === 'string') return part.pieceKey;
  return partKeyOf(part);
}

const PINNED_KEY = /^(\d{1,2}):(-?\d+(?:\.\d+)?),(-?\d+(?:\.\d+)?)$/;

// The pinned keys of `heights` moved with the picture to a new working size,
// as the edits are: each pixel scaled and kept inside the picture.
export function rescaleHeightKeys(layers: MakerLayers, from: { width: number; height: number }, to: { width: number; height: number }): MakerLayers {
  if (!layers.heights) return layers;
  const kx = to.width / from.width;
  const ky = to.height / from.height;
  const heights: Record<string, number> = {};
  for (const [key, value] of Object.entries(layers.heights)) {
    const match = PINNED_KEY.exec(key);
    if (!match) {
      heights[key] = value;
      continue;
    }
    const x = Math.max(0, Math.min(to.width - 1, Math.floor(Number(match[2]) * kx)));
    const y = Math.max(0, Math.min(to.height - 1, Math.floor(Number(match[3]) * ky)));
    heights[`${match[1]}:${x},${y}`] = value;
  }
  return { ...layers, heights };
}

// ---- Console ----------------------------------------------------------------

// The joined text's number boxes: member, label, range.
export const TEXT_NUMBERS: [string, string, number, number][] = [
  ['size', 'Cỡ chữ Maker (mm)', 2, 40],
  ['textH', 'Cao chữ Maker', 0.2, 6],
  ['gap', 'Khoảng cách ảnh và chữ', -8, 20],
  ['curve', 'Độ cong chữ Maker', -100, 100],
  ['track', 'Giãn chữ Maker', -15, 60],
  ['lineGap', 'Giãn dòng Maker', 0.5, 3],
  ['plateW', 'Viền đế chữ Maker', 0.3, 6],
  ['plateH', 'Dày đế chữ Maker', 0.6, 8],
  ['offX', 'Dịch chữ Maker X', -400, 400],
  ['offY', 'Dịch chữ Maker Y', -400, 400],
  ['plateSmooth', 'Bo viền đế chữ Maker', 0, 4],
];

// What the maker hands its console: the design's settings (the picture by
// its name only) ...
export function consoleConfiguration(doc: { mode: string; machine: string; fileName: string; values: Values; text: object; layers: MakerLayers; mesh: { name: string } | null }) {
  return { mode: doc.mode, machine: doc.machine, fileName: doc.fileName, values: doc.values, text: doc.text, layers: doc.layers, mesh: doc.mesh?.name ?? null };
}

// ... and the labels of its paths the field table does not name: the
// joined text's members, the printer, the layer settings per palette entry
// and the heights pinned to single parts.
export function consoleLabels(layers: MakerLayers, paletteLength: number): Record<string, string> {
  const labels: Record<string, string> = {
    'text.s': 'Chữ Maker',
    'text.font': 'Font chữ Maker',
    'text.side': 'Vị trí chữ Maker',
    'text.plateOn': 'Đế chữ Maker',
    'text.unit': 'Đơn vị chữ Maker',
    machine: 'Máy in Maker',
    mesh: 'Mô hình bổ sung STL / OBJ',
    'layers.flip': 'Lật mô hình',
    'layers.individual': 'Màu riêng từng khối',
    'layers.baseColor': 'Màu đế',
    'layers.bgSel': 'Màu loại khỏi nền',
  };
  for (const [member, label] of TEXT_NUMBERS) labels[`text.${member}`] = label;
  for (let i = 0; i < paletteLength; i++) {
    labels[`layers.colors.${i}`] = `Màu tầng ${i + 1}`;
    labels[`layers.heights.c${i}`] = `Độ cao tầng ${i + 1} (mm)`;
    labels[`layers.slots.${i}`] = `Đầu / slot in tầng ${i + 1}`;
    for (const member of ['r', 'shape', 'seg']) labels[`layers.bevels.c${i}.${member}`] = `Bo cạnh tầng ${i + 1}`;
  }
  for (const key of Object.keys(layers.heights ?? {})) if (PINNED_KEY.test(key)) labels[`layers.heights.${key}`] = 'Chiều cao khối (mm)';
  return labels;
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
