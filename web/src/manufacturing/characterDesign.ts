// The character products of the manufacturing studio (keycaps and charms):
// their settings and defaults, the one rule every control writes through,
// the product choice under the experience policy, the build request, the
// custom font file, and the check of a saved design document.
import { bytesBase64 } from '../maker/base64';
import type { CharacterProduct, ExperiencePolicy } from '../policy/experience';
import { productAllowed } from '../policy/experience';
import { isFontData } from '../fonts/printCheck';
import { checkTemplateConfig } from '../template/templateConfig';
import { CATALOG_FONTS } from '../text/textCatalog';
import { checkImportedTimetable } from '../timetable/robotTimetable';
import { checkStickers } from '../timetable/timetableLogic';
import { defaultSettings } from '../timetable/timetableTable';

export interface Hole {
  d: number;
  hinh: string;
  goc: number;
  lech: number;
  lechZ: number;
  slot: number;
  huongSlot: string;
  vat: number;
}

export interface Shape {
  dang: string;
  le: number;
  han: number;
  boGoc: number;
  day: number;
  lo: Hole;
  upMat: boolean;
  [member: string]: unknown;
}

export interface CharacterSettings {
  text: string;
  font: string;
  fontData: string;
  size: number;
  mode: string;
  height: number;
  bed: number;
  gap: number;
  baseColor: string;
  textColor: string;
  charm: Shape;
}

export const DEFAULT_BASE_COLOR = '#e8784c';
export const DEFAULT_TEXT_COLOR = '#fff5e7';
export const DEFAULT_CHARACTER_FONT = 'BeVietnamProBold';

const DEFAULTS: CharacterSettings = {
  text: 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789',
  font: DEFAULT_CHARACTER_FONT,
  fontData: '',
  size: 8,
  mode: 'noi',
  height: 0.8,
  bed: 256,
  gap: 3,
  baseColor: DEFAULT_BASE_COLOR,
  textColor: DEFAULT_TEXT_COLOR,
  charm: {
    dang: 'om',
    le: 1.6,
    han: 0.8,
    boGoc: 2,
    day: 8,
    lo: { d: 4, hinh: 'tron', goc: 0, lech: 0, lechZ: 0, slot: 0, huongSlot: 'ngang', vat: 0.6 },
    upMat: false,
  },
};

export function defaultCharacters(): CharacterSettings {
  return structuredClone(DEFAULTS);
}

export const CHARACTER_PRODUCTS = ['keycap', 'charm'] as const;
export const PRODUCT_LABELS: Record<'keycap' | 'charm', string> = { keycap: 'Keycap chữ / Clicky MX', charm: 'Charm chữ / dây đeo' };
export const TEXT_PRESETS: readonly { label: string; text: string }[] = [
  { label: 'A–Z', text: 'ABCDEFGHIJKLMNOPQRSTUVWXYZ' },
  { label: 'Tiếng Việt', text: 'AĂÂBCDĐEÊGHIKLMNOÔƠPQRSTUƯVXY' },
  { label: '0–9', text: '0123456789' },
];

// ---- Product choice ----------------------------------------------------------

const PRODUCT_ORDER: readonly CharacterProduct[] = ['keycap', 'charm', 'timetable'];

export function initialProduct(policy: ExperiencePolicy): CharacterProduct {
  if (productAllowed('keycap', policy)) return 'keycap';
  if (productAllowed('charm', policy)) return 'charm';
  return 'keycap';
}

// The product the page shows: the current one while enabled, else the
// first enabled one; `null` keeps the current one (nothing is enabled).
export function enabledProduct(current: CharacterProduct, policy: ExperiencePolicy): CharacterProduct {
  if (productAllowed(current, policy)) return current;
  return PRODUCT_ORDER.find((p) => productAllowed(p, policy)) ?? current;
}

export function pageHeading(product: CharacterProduct, policy: ExperiencePolicy): { eyebrow: string; title: string } {
  if (product === 'timetable') return { eyebrow: 'SẢN XUẤT / THỜI KHÓA BIỂU', title: 'Thời khóa biểu' };
  if (productAllowed('charm', policy)) return { eyebrow: 'SẢN XUẤT / KEYCAP · CHARM', title: 'Keycap · Charm' };
  return { eyebrow: 'SẢN XUẤT / KEYCAP', title: 'Keycap' };
}

// ---- Setting change ------------------------------------------------------------

export function heightLimit(product: CharacterProduct, characters: CharacterSettings): number {
  if (characters.mode !== 'kham') return 5;
  if (product === 'keycap') return 1.2;
  const day = typeof characters.charm?.day === 'number' ? characters.charm.day : 8;
  return Math.max(0.2, Math.min(5, day - 0.4));
}

// The one rule of every control: replace the key; a new library font drops
// the custom one; an inlaid charm keeps a body of at least 0.6 mm; the
// height stays inside what the mode allows.
export function changeSetting<K extends keyof CharacterSettings>(
  product: CharacterProduct,
  characters: CharacterSettings,
  key: K,
  value: CharacterSettings[K],
): CharacterSettings {
  const next: CharacterSettings = { ...characters, [key]: value };
  if (key === 'font') next.fontData = '';
  if (product === 'charm' && next.mode === 'kham') next.charm = { ...next.charm, day: Math.max(0.6, next.charm.day) };
  if (typeof next.height === 'number') next.height = Math.min(heightLimit(product, next), Math.max(0.2, next.height));
  return next;
}

// ---- Build request -----------------------------------------------------------

export function characterRequest(c: CharacterSettings): Record<string, unknown> {
  return {
    text: c.text,
    font: c.font,
    fontData: c.fontData || '',
    size: c.size,
    mode: c.mode,
    height: c.height,
    bed: c.bed,
    gap: c.gap,
    baseColor: c.baseColor || DEFAULT_BASE_COLOR,
    textColor: c.textColor || DEFAULT_TEXT_COLOR,
    charm: c.charm,
  };
}

// ---- Custom font file ----------------------------------------------------------

export const MAX_FONT_FILE_BYTES = 1_048_576;
export const FONT_TOO_LARGE = 'Font vượt 1 MB';

export function fontFileBase64(bytes: Uint8Array): string {
  if (bytes.length > MAX_FONT_FILE_BYTES) throw new Error(FONT_TOO_LARGE);
  return bytesBase64(bytes);
}

export async function readFontFile(file: File): Promise<string> {
  if (file.size > MAX_FONT_FILE_BYTES) throw new Error(FONT_TOO_LARGE);
  return fontFileBase64(new Uint8Array(await file.arrayBuffer()));
}

// ---- Design document -----------------------------------------------------------

export interface ManufacturingDocument {
  schemaVersion: 1;
  id: string;
  revision: number;
  product: CharacterProduct;
  characters: CharacterSettings;
  settings: Record<string, unknown>;
  machine: string;
  stickers: Record<string, unknown>;
  importedTimetable?: unknown;
  templateConfig?: unknown;
}

export const DESIGN_INVALID = 'Thiết kế không hợp lệ';
export const METADATA_INVALID = 'Metadata thiết kế không hợp lệ';
export const PRODUCTS_INVALID = 'Bộ sản phẩm không hợp lệ';
export const FONT_OR_MODE_INVALID = 'Font hoặc kiểu chữ không hợp lệ';
export const MACHINE_INVALID = 'Máy in không hợp lệ';
export const ROBOT_ONLY_TIMETABLE = 'Mẫu robot chỉ dành cho thời khóa biểu.';
export const PRODUCT_NOT_ENABLED = 'Sản phẩm chưa có trong bản trải nghiệm';
export const DESIGN_FILE_TOO_LARGE = 'File vượt 12 MB';
export const MAX_DESIGN_FILE_BYTES = 12_582_912;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const INSTALLED_FONT = /^system:[0-9a-f]{64}$/;
const MAX_LIST_ITEMS = 200;
const MAX_NUMBER = 100_000;
const MAX_TEXT = 400;
const MAX_FONT_DATA = 1_400_000;

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Matches a value against the tree of defaults: same shape, no unknown
// members, scalars of the same type within their bounds.
export function matchTree(value: unknown, tree: unknown, path: string): void {
  if (Array.isArray(tree)) {
    if (!Array.isArray(value) || value.length > MAX_LIST_ITEMS) throw new Error('Danh sách không hợp lệ: ' + path);
    if (tree.length > 0) value.forEach((item, i) => matchTree(item, tree[0], `${path}.${i}`));
    return;
  }
  if (isObject(tree)) {
    if (!isObject(value)) throw new Error('Cấu trúc không hợp lệ: ' + path);
    for (const member of Object.keys(value)) {
      if (!Object.hasOwn(tree, member)) throw new Error('Trường không hỗ trợ: ' + path + '.' + member);
    }
    for (const member of Object.keys(value)) matchTree(value[member], tree[member], `${path}.${member}`);
    return;
  }
  const bad =
    typeof value !== typeof tree ||
    (typeof value === 'number' && (!Number.isFinite(value) || Math.abs(value) > MAX_NUMBER)) ||
    (typeof value === 'string' && value.length > (path === 'characters.fontData' ? MAX_FONT_DATA : MAX_TEXT)) ||
    (path === 'characters.fontData' && typeof value === 'string' && !isFontData(value));
  if (bad) throw new Error('Giá trị không hợp lệ: ' + path);
}

// Fills the members a value lacks from the tree; list items are completed
// from the tree list's first item.
export function completeFromTree(value: unknown, tree: unknown): unknown {
  if (Array.isArray(tree)) {
    const items = value as unknown[];
    return tree.length > 0 ? items.map((item) => completeFromTree(item, tree[0])) : structuredClone(items);
  }
  if (isObject(tree)) {
    const given = value as Record<string, unknown>;
    const out: Record<string, unknown> = {};
    for (const member of Object.keys(tree)) out[member] = Object.hasOwn(given, member) ? completeFromTree(given[member], tree[member]) : structuredClone(tree[member]);
    return out;
  }
  return value;
}

// The given value with the tree's members where it has none, taken as it
// is (no checks): what a template's fields are looked up in before the
// design itself is checked.
function overTree(value: unknown, tree: unknown): unknown {
  if (!isObject(value) || !isObject(tree)) return value === undefined ? tree : value;
  const out: Record<string, unknown> = { ...tree };
  // Defined, not assigned: a member named "__proto__" stays a member.
  for (const [member, given] of Object.entries(value)) {
    Object.defineProperty(out, member, { value: overTree(given, Object.hasOwn(tree, member) ? tree[member] : undefined), enumerable: true, writable: true, configurable: true });
  }
  return out;
}

function characterTree(): CharacterSettings {
  return { ...defaultCharacters(), text: '' };
}

export interface DocumentCheckOptions {
  fontIds: readonly string[];
  // The timetable's defaults tree; its settings are matched against it.
  timetableTree?: Record<string, unknown>;
}

// What a design is checked against when nothing else is said: the text
// catalogue's fonts and the timetable's own defaults.
export function designRules(): DocumentCheckOptions {
  return { fontIds: CATALOG_FONTS.map((font) => font.value), timetableTree: defaultSettings() };
}

// The check of a saved manufacturing design; answers the rebuilt document.
export function checkDocument(value: unknown, options: DocumentCheckOptions = designRules()): ManufacturingDocument {
  if (!isObject(value)) throw new Error(DESIGN_INVALID);
  // The template's fields come first: they must name values of the design
  // as it is given, completed from the defaults.
  const view = {
    ...value,
    characters: overTree(value.characters, characterTree()),
    settings: options.timetableTree ? overTree(value.settings, options.timetableTree) : value.settings,
  };
  const templateConfig = checkTemplateConfig(value.templateConfig, view, String(value.product));
  const { schemaVersion, id, revision, product, characters, settings } = value;
  if (schemaVersion !== 1 || typeof id !== 'string' || !UUID.test(id) || !Number.isSafeInteger(revision) || (revision as number) < 0) {
    throw new Error(METADATA_INVALID);
  }
  if (!PRODUCT_ORDER.includes(product as CharacterProduct) || characters === undefined || settings === undefined) throw new Error(PRODUCTS_INVALID);
  const tree = characterTree();
  matchTree(characters, tree, 'characters');
  if (options.timetableTree) matchTree(settings, options.timetableTree, 'settings');
  else if (!isObject(settings)) throw new Error('Cấu trúc không hợp lệ: settings');
  const chars = characters as Record<string, unknown>;
  const font = chars.font ?? tree.font;
  const mode = chars.mode ?? tree.mode;
  if (typeof font !== 'string' || !(options.fontIds.includes(font) || INSTALLED_FONT.test(font)) || (mode !== 'noi' && mode !== 'kham')) {
    throw new Error(FONT_OR_MODE_INVALID);
  }
  const stickers = checkStickers(value.stickers ?? {});
  const machine = value.machine ?? 'bambu';
  if (machine !== 'bambu' && machine !== 'u1') throw new Error(MACHINE_INVALID);
  const robot = value.importedTimetable === undefined ? undefined : checkImportedTimetable(value.importedTimetable);
  if (robot !== undefined && product !== 'timetable') throw new Error(ROBOT_ONLY_TIMETABLE);
  const out: Record<string, unknown> = {};
  if (robot !== undefined) out.importedTimetable = robot;
  Object.assign(out, {
    schemaVersion: 1,
    machine,
    stickers,
    id,
    revision,
    product,
    characters: completeFromTree(characters, tree),
    settings: options.timetableTree ? completeFromTree(settings, options.timetableTree) : structuredClone(settings),
  });
  return (templateConfig ? { templateConfig, ...out } : out) as unknown as ManufacturingDocument;
}

// Opening a design file: the size, the check, then the policy.
export function readDesignText(text: string, size: number, options: DocumentCheckOptions, policy: ExperiencePolicy): ManufacturingDocument {
  if (size > MAX_DESIGN_FILE_BYTES) throw new Error(DESIGN_FILE_TOO_LARGE);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(DESIGN_INVALID);
  }
  const doc = checkDocument(parsed, options);
  if (!productAllowed(doc.product, policy)) throw new Error(PRODUCT_NOT_ENABLED);
  return doc;
}

export function documentFileName(product: CharacterProduct): string {
  return `${product}.kvtmanufacture`;
}

// ---- Build reply -----------------------------------------------------------------

export interface CharacterPart {
  name: string;
  color: string;
  triangles: Float32Array;
  [member: string]: unknown;
}

export interface CharacterObject {
  name: string;
  plate: number;
  parts: CharacterPart[];
}

function toParts(list: unknown): CharacterPart[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((p): p is Record<string, unknown> => isObject(p) && (Array.isArray(p.triangles) || p.triangles instanceof Float32Array))
    .map((p) => ({ ...p, name: String(p.name ?? ''), color: typeof p.color === 'string' ? p.color : DEFAULT_BASE_COLOR, triangles: Float32Array.from(p.triangles as number[]) }));
}

// The size the console reports: the parts' own extents, per bed when the
// objects are laid out on several (the builder measures its bed instead).
export function partsExtents(parts: readonly CharacterPart[], objects: readonly CharacterObject[] | null): { rong: number; cao: number; day: number } | null {
  const beds = objects ? [...new Set(objects.map((o) => o.plate))].map((plate) => objects.filter((o) => o.plate === plate).flatMap((o) => o.parts)) : [parts];
  let size: { rong: number; cao: number; day: number } | null = null;
  for (const bed of beds) {
    const lo = [Infinity, Infinity, Infinity];
    const hi = [-Infinity, -Infinity, -Infinity];
    for (const part of bed) {
      const t = part.triangles;
      for (let i = 0; i < t.length; i++) {
        const axis = i % 3;
        lo[axis] = Math.min(lo[axis], t[i]);
        hi[axis] = Math.max(hi[axis], t[i]);
      }
    }
    if (!(lo[0] <= hi[0])) continue;
    const [rong, cao, day] = [0, 1, 2].map((axis) => hi[axis] - lo[axis]);
    size = size ? { rong: Math.max(size.rong, rong), cao: Math.max(size.cao, cao), day: Math.max(size.day, day) } : { rong, cao, day };
  }
  return size;
}

// The reply of a character build as the page holds it: typed coordinates
// for the viewer, and the print objects when the builder sent them.
export function readCharacterReply(reply: unknown): { parts: CharacterPart[]; objects: CharacterObject[] | null; measurements: unknown; warnings: unknown[] } {
  const r = isObject(reply) ? reply : {};
  // An empty list is no print layout: a 3MF of it would hold nothing.
  const objects = Array.isArray(r.objects) && r.objects.length > 0
    ? r.objects.filter(isObject).map((o, i) => ({ name: String(o.name ?? `${i + 1}`), plate: typeof o.plate === 'number' ? o.plate : 0, parts: toParts(o.parts) }))
    : null;
  const parts = toParts(r.parts);
  return { parts, objects, measurements: partsExtents(parts, objects) ?? r.measurements, warnings: Array.isArray(r.warnings) ? r.warnings : [] };
}

// The wait before an automatic rebuild, by the kind of the last edit.
export function autoBuildDelay(editGroup: string, desktop: boolean): number {
  if (editGroup.startsWith('text:')) return 700;
  if (editGroup.startsWith('value:')) return 250;
  return desktop ? 50 : 250;
}

export function exportName(product: CharacterProduct, revision: number, format: string): string {
  return `${product}-r${revision}.${format}`;
}
