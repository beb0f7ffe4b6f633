// The maker design document: its defaults, the checks of a stored or opened
// design (values against the field table first of all), and the saved
// configuration profiles kept in the web view's local storage.
import { MODENAME, MODEPRESET, V, type Values } from './makerTable';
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
  templateConfig: unknown;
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

export function checkText(text: unknown): MakerText {
  if (text === undefined || text === null) return { ...DEFAULT_TEXT };
  if (!isObject(text)) throw new Error('Chữ Maker không hợp lệ');
  for (const key of Object.keys(text)) if (!(key in DEFAULT_TEXT)) throw new Error('Thông số chữ không hỗ trợ');
  const merged = { ...DEFAULT_TEXT, ...text } as MakerText;
  if (typeof merged.s !== 'string' || merged.s.length > 200 || typeof merged.font !== 'string' || merged.font.length > 200) {
    throw new Error('Chữ Maker không hợp lệ');
  }
  if (!['mm', 'pt'].includes(merged.unit) || !['right', 'left', 'top', 'bottom', 'on'].includes(merged.side) || typeof merged.plateOn !== 'boolean') {
    throw new Error('Vị trí chữ không hợp lệ');
  }
  for (const [key, [low, high]] of Object.entries(NUMBER_LIMITS)) {
    const value = (merged as unknown as Record<string, unknown>)[key];
    if (typeof value !== 'number' || !Number.isFinite(value) || value < low || value > high) throw new Error('Thông số chữ ngoài giới hạn');
  }
  return merged;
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

function checkPicture(source: unknown): Picture | null {
  if (source === null) return null;
  if (!isObject(source)) throw new Error('Thiết kế Maker không hợp lệ');
  const { width, height, rgba } = source;
  const ok =
    Number.isInteger(width) && Number.isInteger(height) && (width as number) >= 8 && (height as number) >= 8 &&
    (width as number) <= 1280 && (height as number) <= 1280 && typeof rgba === 'string' &&
    Math.floor((rgba.replace(/=+$/, '').length * 3) / 4) === (width as number) * (height as number) * 4;
  if (!ok) throw new Error('Dữ liệu ảnh không hợp lệ');
  return { width: width as number, height: height as number, rgba: rgba as string };
}

// A stored or opened design, checked in order and normalised.
export function validateDocument(input: unknown): MakerDocument {
  if (!isObject(input)) throw new Error('Metadata thiết kế không hợp lệ');
  const d = input;
  const revisionOk = Number.isSafeInteger(d.revision) && (d.revision as number) >= 0;
  if (d.schemaVersion !== 1 || typeof d.id !== 'string' || !UUID.test(d.id) || !revisionOk) throw new Error('Metadata thiết kế không hợp lệ');
  if (typeof d.mode !== 'string' || !(d.mode in MODENAME) || d.values === undefined || !('source' in d) || (d.source !== null && !isObject(d.source))) {
    throw new Error('Thiết kế Maker không hợp lệ');
  }
  const values = checkValues(d.values);
  const source = checkPicture(d.source);
  const machine = d.machine ?? 'bambu';
  if (machine !== 'bambu' && machine !== 'u1') throw new Error('Máy in Maker không hợp lệ');
  const edits = checkEdits(d.edits ?? [], source);
  const layers = d.layers === undefined || d.layers === null ? {} : d.layers;
  if (!isObject(layers)) throw new Error('Thiết kế Maker không hợp lệ');
  const mesh = d.mesh ?? null;
  if (mesh !== null && !(isObject(mesh) && typeof mesh.name === 'string' && typeof mesh.data === 'string')) throw new Error('Thiết kế Maker không hợp lệ');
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
    layers: layers as MakerLayers,
    mesh: mesh as MakerDocument['mesh'],
    text: checkText(d.text),
    assembly,
    templateConfig: d.templateConfig ?? null,
  };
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
const PACK_INVALID = 'Gói mẫu không hợp lệ';

export function checkProfile(input: unknown): MakerProfile {
  if (!isObject(input)) throw new Error('Mẫu không hợp lệ');
  const name = typeof input.name === 'string' ? input.name.trim() : '';
  if (name.length < 1 || name.length > 180) throw new Error('Tên mẫu không hợp lệ');
  if (typeof input.mode !== 'string' || !(input.mode in MODENAME)) throw new Error('Mẫu không hợp lệ');
  const machine = input.machine ?? 'bambu';
  if (machine !== 'bambu' && machine !== 'u1') throw new Error('Máy in Maker không hợp lệ');
  checkValues(input.values ?? {});
  const own = isObject(input.values) ? (input.values as Values) : {};
  const layers = input.layers ?? {};
  if (!isObject(layers)) throw new Error('Mẫu không hợp lệ');
  return {
    name,
    mode: input.mode,
    machine,
    values: { ...V, ...(MODEPRESET[input.mode] ?? {}), ...own },
    text: checkText(input.text),
    layers: layers as MakerLayers,
  };
}

// The older profile form: groups of values merged in order and text settings
// whose `fontName` names the font.
function fromOldProfile(old: unknown): unknown {
  if (!isObject(old)) throw new Error('Mẫu không hợp lệ');
  const part = isObject(old.phan) ? old.phan : {};
  const values: Record<string, unknown> = {};
  const groups = Array.isArray(part.thongSo) ? part.thongSo : isObject(part.thongSo) ? [part.thongSo] : [];
  for (const group of groups) {
    if (!isObject(group)) throw new Error('Nhóm thông số không hợp lệ');
    Object.assign(values, group);
  }
  let text: Record<string, unknown> | undefined;
  if (isObject(part.chu)) {
    const { fontName, font: _dropped, ...rest } = part.chu;
    void _dropped;
    text = { ...rest, font: typeof fontName === 'string' && fontName !== '' ? fontName : DEFAULT_FONT };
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
