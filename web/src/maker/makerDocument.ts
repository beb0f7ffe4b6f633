// The maker design document: its defaults, the checks of a stored or opened
// design (values against the field table first of all), and the saved
// configuration profiles kept in the web view's local storage.
import { isInstalledId } from '../fonts/installedFonts';
import { isStandardBase64 } from './base64';
import { CATALOG_FONTS } from '../text/textCatalog';
import { checkTemplateConfig, type TemplateConfig } from '../template/templateConfig';
import { FIELD_BY_ID, MODENAME, MODEPRESET, V, type Values } from './makerTable';
import type { Edit, MakerAssembly, MakerLayers } from './makerLogic';

export interface MakerText {
  s: string;
  font: string;
  size: number;
  unit: 'mm' | 'pt';
  side: 'right' | 'left' | 'top' | 'bottom' | 'on';
  gap: number;
  track: number;
  lineGap: number;
  curve: number;
  textH: number;
  plateOn: boolean;
  plateW: number;
  plateH: number;
  offX: number;
  offY: number;
  plateSmooth: number;
}

export const DEFAULT_FONT = 'BeVietnamProBold';
const DESIGN_INVALID = 'Thiết kế Maker không hợp lệ';

export const DEFAULT_TEXT: MakerText = {
  s: '',
  font: DEFAULT_FONT,
  size: 8,
  unit: 'mm',
  side: 'right',
  gap: 0,
  track: 0,
  lineGap: 1.15,
  curve: 0,
  textH: 1.2,
  plateOn: true,
  plateW: 1.2,
  plateH: 2,
  offX: 0,
  offY: 0,
  plateSmooth: 0,
};

export interface Picture {
  width: number;
  height: number;
  rgba: string;
}

export interface MakerDocument {
  schemaVersion: 1;
  id: string;
  revision: number;
  mode: string;
  machine: 'bambu' | 'u1';
  values: Values;
  source: Picture | null;
  fileName: string;
  edits: Edit[];
  layers: MakerLayers;
  mesh: { name: string; data: string } | null;
  text: MakerText;
  assembly: MakerAssembly | null;
  templateConfig: TemplateConfig | null;
}

export function newDocument(id: string): MakerDocument {
  return {
    schemaVersion: 1,
    id,
    revision: 0,
    mode: 'keychain',
    machine: 'bambu',
    values: { ...V },
    source: null,
    fileName: '',
    edits: [],
    layers: {},
    mesh: null,
    text: { ...DEFAULT_TEXT },
    assembly: null,
    templateConfig: null,
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The values against V: same kinds, finite numbers of sane size, short texts.
export function checkValues(values: unknown): Values {
  if (!isObject(values)) throw new Error('Cấu trúc không hợp lệ: values');
  for (const [key, value] of Object.entries(values)) {
    if (!(key in V)) throw new Error(`Trường không hỗ trợ: values.${key}`);
    const expected = typeof V[key];
    const bad =
      typeof value !== expected ||
      (typeof value === 'number' && (!Number.isFinite(value) || Math.abs(value) > 100_000)) ||
      (typeof value === 'string' && value.length > 400);
    if (bad) throw new Error(`Giá trị không hợp lệ: values.${key}`);
  }
  return { ...V, ...(values as Values) };
}

const NUMBER_LIMITS: Record<string, [number, number]> = {
  size: [2, 40],
  gap: [-8, 20],
  track: [-15, 60],
  lineGap: [0.5, 3],
  curve: [-100, 100],
  textH: [0.2, 6],
  plateW: [0.3, 6],
  plateH: [0.6, 8],
  offX: [-400, 400],
  offY: [-400, 400],
  plateSmooth: [0, 4],
};

const BUILT_IN_FONTS = new Set(CATALOG_FONTS.map((font) => font.value));

export function checkText(text: unknown): MakerText {
  if (text === undefined || text === null) return { ...DEFAULT_TEXT };
  if (!isObject(text)) throw new Error('Chữ Maker không hợp lệ');
  for (const key of Object.keys(text)) if (!(key in DEFAULT_TEXT)) throw new Error('Thông số chữ không hỗ trợ');
  // Every number is the document's own: one left out is not guessed.
  for (const key of Object.keys(NUMBER_LIMITS)) if (!(key in text)) throw new Error('Thông số chữ ngoài giới hạn');
  const merged = { ...DEFAULT_TEXT, ...text } as MakerText;
  if (typeof merged.s !== 'string' || merged.s.length > 200 || typeof merged.font !== 'string' || merged.font.length > 200) {
    throw new Error('Chữ Maker không hợp lệ');
  }
  // A font this page cannot name would reach the builder as an unknown one.
  if (!BUILT_IN_FONTS.has(merged.font) && !isInstalledId(merged.font)) throw new Error('Chữ Maker không hợp lệ');
  if (!['mm', 'pt'].includes(merged.unit) || !['right', 'left', 'top', 'bottom', 'on'].includes(merged.side) || typeof merged.plateOn !== 'boolean') {
    throw new Error('Vị trí chữ không hợp lệ');
  }
  for (const [key, [low, high]] of Object.entries(NUMBER_LIMITS)) {
    const value = (merged as unknown as Record<string, unknown>)[key];
    if (typeof value !== 'number' || !Number.isFinite(value) || value < low || value > high) throw new Error('Thông số chữ ngoài giới hạn');
  }
  const out = {} as Record<string, unknown>;
  for (const key of Object.keys(DEFAULT_TEXT)) out[key] = (merged as unknown as Record<string, unknown>)[key];
  return out as unknown as MakerText;
}

// A maker template names only the text settings it changes (the published
// template packs give the letters alone); the others read as the defaults.
export function withDefaultText(template: Record<string, unknown>): Record<string, unknown> {
  return isObject(template.text) ? { ...template, text: { ...DEFAULT_TEXT, ...template.text } } : template;
}

// ---- Layers -----------------------------------------------------------------

const LAYERS_INVALID = 'Tầng màu không hợp lệ';
const LAYER_VALUE_INVALID = 'Giá trị tầng màu không hợp lệ';
const PART_INVALID = 'Bộ phận không hợp lệ';
const PART_VALUE_INVALID = 'Giá trị bộ phận không hợp lệ';
const LAYER_KEY = /^c?\d{1,2}$/;
const HEIGHT_KEY = /^(?:c?\d{1,2}|\d{1,2}:-?\d+(?:\.\d+)?,-?\d+(?:\.\d+)?|[A-Za-z][A-Za-z0-9_ -]{0,100})$/;
const PART_KEY = /^[A-Za-z0-9_:@,. -]{1,180}$/;
const RESERVED_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
const COLOUR = /^#[0-9a-fA-F]{6}$/;
const BEVEL_SHAPES = ['khong', 'tron', 'vat', 'bac'];
const LAYER_MEMBERS = ['baseColor', 'bgSel', 'flip', 'individual', 'colors', 'slots', 'heights', 'bevels', 'partColors', 'partSlots', 'roleColors', 'roleSlots'];

const isWholeIn = (value: unknown, low: number, high: number) => Number.isInteger(value) && (value as number) >= low && (value as number) <= high;
const isNumberIn = (value: unknown, low: number, high: number) =>
  typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high;
const isColour = (value: unknown) => typeof value === 'string' && COLOUR.test(value);
const isBevel = (value: unknown) =>
  isObject(value) &&
  Object.keys(value).length === 3 &&
  isNumberIn(value.r, 0, 3) &&
  BEVEL_SHAPES.includes(value.shape as string) &&
  isWholeIn(value.seg, 1, 12);

// A map member: an object of at most `limit` entries whose keys and values
// pass their tests; each failure with its own message.
function checkMap(value: unknown, limit: number, keyOk: (key: string) => boolean, valueOk: (v: unknown) => boolean, keyMessage: string, valueMessage: string) {
  if (!isObject(value) || Object.keys(value).length > limit) throw new Error(LAYERS_INVALID);
  for (const [key, entry] of Object.entries(value)) {
    if (!keyOk(key)) throw new Error(keyMessage);
    if (!valueOk(entry)) throw new Error(valueMessage);
  }
}

const partKey = (key: string) => PART_KEY.test(key) && !RESERVED_KEYS.has(key);

// The colour layers and per-part overrides, by the document's rules.
export function checkLayers(layers: unknown): MakerLayers {
  if (layers === undefined || layers === null) return {};
  if (!isObject(layers)) throw new Error(LAYERS_INVALID);
  for (const key of Object.keys(layers)) if (!LAYER_MEMBERS.includes(key)) throw new Error('Thông số tầng màu không hỗ trợ');
  const l = layers;
  for (const key of ['baseColor', 'bgSel']) {
    if (key in l && l[key] !== null && !isWholeIn(l[key], -1, 63)) throw new Error('Màu nền không hợp lệ');
  }
  if ('flip' in l && typeof l.flip !== 'boolean') throw new Error('Hướng mô hình không hợp lệ');
  if ('individual' in l && typeof l.individual !== 'boolean') throw new Error('Chế độ màu riêng không hợp lệ');
  const layerKey = (key: string) => LAYER_KEY.test(key);
  const heightKey = (key: string) => HEIGHT_KEY.test(key);
  if ('colors' in l) checkMap(l.colors, 64, layerKey, isColour, LAYERS_INVALID, LAYER_VALUE_INVALID);
  if ('slots' in l) checkMap(l.slots, 64, layerKey, (v) => isWholeIn(v, 1, 16), LAYERS_INVALID, LAYER_VALUE_INVALID);
  if ('heights' in l) checkMap(l.heights, 64, heightKey, (v) => isNumberIn(v, 0, 20), LAYERS_INVALID, LAYER_VALUE_INVALID);
  if ('bevels' in l) checkMap(l.bevels, 64, heightKey, isBevel, LAYERS_INVALID, LAYER_VALUE_INVALID);
  for (const key of ['partColors', 'roleColors']) if (key in l) checkMap(l[key], 512, partKey, isColour, PART_INVALID, PART_VALUE_INVALID);
  for (const key of ['partSlots', 'roleSlots']) if (key in l) checkMap(l[key], 512, partKey, (v) => isWholeIn(v, 1, 16), PART_INVALID, PART_VALUE_INVALID);
  return structuredClone(l) as MakerLayers;
}

// ---- Extra model ------------------------------------------------------------

export function checkMesh(mesh: unknown): MakerDocument['mesh'] {
  if (mesh === undefined || mesh === null) return null;
  const ok =
    isObject(mesh) &&
    Object.keys(mesh).every((key) => key === 'name' || key === 'data') &&
    typeof mesh.name === 'string' &&
    mesh.name.length <= 180 &&
    /\.(stl|obj)$/i.test(mesh.name) &&
    typeof mesh.data === 'string' &&
    mesh.data.length >= 2 &&
    mesh.data.length <= 2_800_000 &&
    isStandardBase64(mesh.data);
  if (!ok) throw new Error('Mô hình nhập không hợp lệ');
  return { name: mesh.name as string, data: mesh.data as string };
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const EDIT_MEMBERS = new Set(['cmd', 'x', 'y', 'ci', 'cut', 'rad', 'pts', 'wpx', 'box', 'shape', 'mode']);
const EDIT_COMMANDS = new Set(['erase', 'paint', 'patch', 'patchall', 'frame', 'undo', 'brush', 'cutline']);

function finiteWithin(value: unknown, high: number): boolean {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 && value <= high;
}

function alternatingWithin(values: unknown[], width: number, height: number): boolean {
  return values.every((v, i) => finiteWithin(v, i % 2 === 0 ? width : height));
}

export function checkEdits(edits: unknown, picture: Picture | null): Edit[] {
  const width = picture?.width ?? 0;
  const height = picture?.height ?? 0;
  const longer = Math.max(width, height);
  if (!Array.isArray(edits) || edits.length > 100) throw new Error('Thao tác ảnh không hợp lệ');
  for (const edit of edits) {
    if (!isObject(edit) || !EDIT_COMMANDS.has(String(edit.cmd)) || Object.keys(edit).some((k) => !EDIT_MEMBERS.has(k))) {
      throw new Error('Thao tác ảnh không hợp lệ');
    }
    if ('cut' in edit && ![true, false, 0, 1].includes(edit.cut as never)) throw new Error('Thao tác cắt ảnh không hợp lệ');
    for (const key of ['x', 'y', 'rad', 'wpx', 'ci']) {
      if (key in edit && !finiteWithin(edit[key], longer)) throw new Error('Tọa độ sửa ảnh không hợp lệ');
    }
    if (edit.cmd === 'brush' || edit.cmd === 'cutline') {
      const pts = edit.pts;
      const ok = Array.isArray(pts) && pts.length % 2 === 0 && pts.length >= 4 && pts.length <= 2000 && alternatingWithin(pts, width, height) && Number(edit.wpx) > 0;
      if (!ok) throw new Error('Nét vẽ không hợp lệ');
    }
    if (edit.cmd === 'frame') {
      const box = edit.box;
      const ok = Array.isArray(box) && box.length === 4 && alternatingWithin(box, width, height) && ['rect', 'ellipse'].includes(String(edit.shape)) && ['keep', 'remove'].includes(String(edit.mode));
      if (!ok) throw new Error('Khung cắt không hợp lệ');
    }
  }
  return edits as Edit[];
}

// The length of a Base64 text without its closing '=' signs, counted from
// the end: a copy of the megabytes of a picture text for it is not needed.
function unpaddedLength(text: string): number {
  let end = text.length;
  while (end > 0 && text.charCodeAt(end - 1) === 61) end--;
  return end;
}

// The picture's bytes must be standard Base64: anything else would fail
// later, in the browser's decoder and in English.
function checkPicture(source: Record<string, unknown>): Picture {
  const { width, height, rgba } = source;
  const ok =
    Number.isInteger(width) && Number.isInteger(height) && (width as number) >= 8 && (height as number) >= 8 &&
    (width as number) <= 1280 && (height as number) <= 1280 && typeof rgba === 'string' &&
    rgba.length <= 8_800_000 && isStandardBase64(rgba) &&
    Math.floor((unpaddedLength(rgba) * 3) / 4) === (width as number) * (height as number) * 4;
  if (!ok) throw new Error('Dữ liệu ảnh không hợp lệ');
  return { width: width as number, height: height as number, rgba: rgba as string };
}

// A stored or opened design, checked in order and normalised.
export function validateDocument(input: unknown): MakerDocument {
  if (!isObject(input)) throw new Error('Metadata thiết kế không hợp lệ');
  const d = input;
  const templateConfig = checkTemplateConfig(d.templateConfig, d, 'maker') ?? null;
  const revisionOk = Number.isSafeInteger(d.revision) && (d.revision as number) >= 0;
  if (d.schemaVersion !== 1 || typeof d.id !== 'string' || !UUID.test(d.id) || !revisionOk) throw new Error('Metadata thiết kế không hợp lệ');
  if (typeof d.mode !== 'string' || !(d.mode in MODENAME) || d.values === undefined || !isObject(d.source)) throw new Error(DESIGN_INVALID);
  const values = checkValues(d.values);
  const source = checkPicture(d.source);
  const machine = d.machine ?? 'bambu';
  if (machine !== 'bambu' && machine !== 'u1') throw new Error('Máy in Maker không hợp lệ');
  const edits = checkEdits(d.edits ?? [], source);
  const layers = checkLayers(d.layers);
  const mesh = checkMesh(d.mesh);
  const text = checkText(d.text);
  const assembly = checkAssembly(d.assembly);
  return {
    schemaVersion: 1,
    id: d.id,
    revision: d.revision as number,
    mode: d.mode,
    machine,
    values,
    source,
    fileName: typeof d.fileName === 'string' ? d.fileName.slice(0, 180) : 'Maker',
    edits,
    layers,
    mesh,
    text,
    assembly,
    templateConfig,
  };
}

// A ".kvtmaker" file, besides the document rules: every member a design
// file carries, and only value keys of the table.
export function readDesignFile(input: unknown): MakerDocument {
  const checked = validateDocument(input);
  const d = input as Record<string, unknown>;
  const complete =
    d.schemaVersion === 1 && typeof d.mode === 'string' && d.mode in MODENAME && typeof d.id === 'string' && Number.isSafeInteger(d.revision) &&
    isObject(d.values) && 'source' in d && Array.isArray(d.edits);
  if (!complete) throw new Error(DESIGN_INVALID);
  if (Object.keys(d.values as object).some((key) => !(key in V))) throw new Error('Thông số không hợp lệ');
  return checked;
}

// A file that is not JSON at all is refused in the page's words; the
// parser's own message is English and names a character position.
function parseFile(text: string, failure: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(failure);
  }
}

// "Mở thiết kế": the text of a ".kvtmaker" file.
export function readDesignText(text: string): MakerDocument {
  return readDesignFile(parseFile(text, DESIGN_INVALID));
}

export function checkAssembly(input: unknown): MakerAssembly | null {
  if (input === undefined || input === null) return null;
  if (!isObject(input)) throw new Error('Lắp thử không hợp lệ');
  const out: MakerAssembly = { x: 0, y: 0, z: 0, xoay: 0, lat: false };
  for (const [key, value] of Object.entries(input)) {
    const limit = key === 'xoay' ? 360 : 20;
    if (key === 'lat' && typeof value === 'boolean') out.lat = value;
    else if (['x', 'y', 'z', 'xoay'].includes(key) && typeof value === 'number' && Number.isFinite(value) && Math.abs(value) <= limit) {
      (out as unknown as Record<string, number>)[key] = value;
    } else throw new Error('Vị trí lắp thử không hợp lệ');
  }
  return out;
}

export function documentFileName(fileName: string): string {
  const base = fileName.replace(/\.[^.]*$/, '');
  return `${base === '' ? 'maker' : base}.kvtmaker`;
}

// ---- Profiles ---------------------------------------------------------------

export interface MakerProfile {
  name: string;
  mode: string;
  machine: 'bambu' | 'u1';
  values: Values;
  text: MakerText;
  layers: MakerLayers;
}

export const MAX_PROFILES = 200;
export const PROFILES_KEY = 'kvt-maker-profiles';
export const PACK_INVALID = 'Gói mẫu không hợp lệ';

// A value of a profile: a key of V with the default's kind, a number within
// the field's range, an option value among the field's options.
function checkProfileValues(values: Record<string, unknown>): void {
  for (const [key, value] of Object.entries(values)) {
    if (!(key in V) || typeof value !== typeof V[key]) throw new Error(`Thông số không hỗ trợ: ${key}`);
    const field = FIELD_BY_ID.get(key);
    if (typeof value === 'number') {
      const low = field?.min ?? -100_000;
      const high = field?.max ?? 100_000;
      if (!Number.isFinite(value) || value < low || value > high) throw new Error(`Thông số ngoài miền: ${key}`);
    }
    if (field?.opts && !field.opts.some(([option]) => String(option) === String(value))) throw new Error(`Thông số ngoài miền: ${key}`);
  }
}

export function checkProfile(input: unknown): MakerProfile {
  if (!isObject(input)) throw new Error('Mẫu không hợp lệ');
  if (!isObject(input.values)) throw new Error('Thông số mẫu không hợp lệ');
  const own = input.values;
  const name = typeof input.name === 'string' ? input.name.trim() : '';
  if (typeof input.mode !== 'string' || !(input.mode in MODENAME) || name.length < 1 || name.length > 180) {
    throw new Error('Tên hoặc sản phẩm mẫu không hợp lệ');
  }
  checkProfileValues(own);
  const machine = input.machine ?? 'bambu';
  if (machine !== 'bambu' && machine !== 'u1') throw new Error('Máy in mẫu không hợp lệ');
  return {
    name,
    mode: input.mode,
    machine,
    values: { ...V, ...(MODEPRESET[input.mode] ?? {}), ...(own as Values) },
    text: checkText(input.text),
    layers: checkLayers(input.layers),
  };
}

// The older profile form: groups of values merged in order and text settings
// whose `fontName` names the font. Its text settings may predate members
// added since, which read as the defaults.
function fromOldProfile(old: unknown): unknown {
  if (!isObject(old)) throw new Error('Mẫu không hợp lệ');
  const part = isObject(old.phan) ? old.phan : {};
  const values: Record<string, unknown> = {};
  const groups = Array.isArray(part.thongSo) ? part.thongSo : part.thongSo === undefined ? [] : [part.thongSo];
  for (const group of groups) {
    if (!isObject(group)) throw new Error('Nhóm thông số cũ không hợp lệ');
    Object.assign(values, group);
  }
  let text: Record<string, unknown> | undefined;
  if (isObject(part.chu)) {
    const { fontName, font: _dropped, ...rest } = part.chu;
    void _dropped;
    text = { ...DEFAULT_TEXT, ...rest, font: typeof fontName === 'string' && fontName !== '' ? fontName : DEFAULT_FONT };
  }
  return { name: old.ten, mode: old.mode, machine: old.machine, values, text, layers: old.layers };
}

export function readProfiles(input: unknown): MakerProfile[] {
  let list: unknown;
  let old = false;
  if (Array.isArray(input)) list = input;
  else if (isObject(input) && input.app === 'zadez-3i-devero' && input.loai === 'ho-so-cau-hinh') {
    list = input.hoSo;
    old = true;
  } else if (isObject(input)) list = input.profiles;
  if (!Array.isArray(list) || list.length < 1 || list.length > MAX_PROFILES) throw new Error(PACK_INVALID);
  return list.map((entry) => checkProfile(old ? fromOldProfile(entry) : entry));
}

// "Nhập mẫu / hồ sơ Maker cũ": the text of a profile pack.
export function readProfilesText(text: string): MakerProfile[] {
  return readProfiles(parseFile(text, PACK_INVALID));
}

export function addProfiles(current: readonly MakerProfile[], added: readonly MakerProfile[]): MakerProfile[] {
  const names = new Set(added.map((profile) => profile.name));
  return [...added, ...current.filter((profile) => !names.has(profile.name))].slice(0, MAX_PROFILES);
}

export function loadStoredProfiles(): MakerProfile[] {
  try {
    const text = window.localStorage.getItem(PROFILES_KEY);
    return text ? readProfiles(JSON.parse(text)) : [];
  } catch {
    return [];
  }
}

export function storeProfiles(profiles: readonly MakerProfile[]): void {
  try {
    window.localStorage.setItem(PROFILES_KEY, JSON.stringify({ profiles }));
  } catch {
    // The list in memory stays when storage refuses it.
  }
}
