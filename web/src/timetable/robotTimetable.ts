// The robot timetable a design may carry: a published multi-plate 3MF
// project with its parts as float meshes, a student's name and its colours.
// Offers the record's check, the local preview build (the parts lifted onto
// the board and the name as 3-D text in the page's built-in typeface) and
// the 3MF export that writes the name and colours into the source project.
import { strFromU8, strToU8, zipSync } from 'fflate';
import { Font } from 'three/examples/jsm/loaders/FontLoader.js';
import { TextGeometry } from 'three/examples/jsm/geometries/TextGeometry.js';
import { elementsNamed, MODEL_SETTINGS, parseXml, PROJECT_SETTINGS, serializeXml } from '../print/threeMfProject';
import { openCheckedProject } from '../print/u1Convert';
import typefaceData from './beVietnamProBold.typeface.json';

export interface RobotPart {
  name: string;
  slot: number;
  data: string;
}

export interface ImportedTimetable {
  version: 1;
  name: string;
  colors: string[];
  text: string;
  textColor: string;
  textSize: number;
  namePosition: [number, number, number];
  source: string;
  parts: RobotPart[];
}

export interface RobotPreviewPart {
  name: string;
  color: string;
  triangles: Float32Array;
}

export const RECORD_INVALID = 'Mẫu 3MF không hợp lệ.';
export const PART_INVALID = 'Bộ phận mẫu không hợp lệ.';
export const DATA_TOO_LARGE = 'Mẫu 3D quá lớn.';
export const MESH_INVALID = 'Lưới mẫu không hợp lệ.';
export const COORDINATE_INVALID = 'Tọa độ mẫu không hợp lệ.';
export const MISSING_GLYPH = 'Font chưa hỗ trợ ký tự: ';
export const NAME_REQUIRED = 'Nhập tên học sinh trước khi xuất mẫu robot.';
export const NAME_PART_MISSING = 'Thiếu bộ phận tên của mẫu robot.';
export const NAME_PART = 'Tên học sinh';
export const ROBOT_NOTE = 'Robot · 7 ngày, 2 buổi. Hình dáng và vị trí ngàm theo mẫu gốc. File 3MF giữ các bàn in và bộ phận gốc.';
export const ROBOT_MEASUREMENTS = { rong: 212.38, cao: 171.78, day: 8 };

const COLOUR = /^#[0-9a-fA-F]{6}$/;
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;
const MAX_SOURCE = 8_000_000;
const MAX_DATA_TOTAL = 8_000_000;
const MAX_PARTS = 30;
const LIFT = 4;
const NAME_WIDTH = 55;
const NAME_MODEL = '3D/Objects/object_28.model';
const NAME_OBJECT = '24';

const typeface = new Font(typefaceData as unknown as ConstructorParameters<typeof Font>[0]);
const glyphs = (typefaceData as { glyphs: Record<string, unknown> }).glyphs;

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

const isText = (value: unknown, max: number): value is string => typeof value === 'string' && value.length <= max;
const isColour = (value: unknown): value is string => typeof value === 'string' && COLOUR.test(value);

function decodeBase64(text: string, failure: string): Uint8Array {
  if (text.length % 4 !== 0 || !BASE64.test(text)) throw new Error(failure);
  try {
    return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  } catch {
    throw new Error(failure);
  }
}

// The floats of one part; the byte length and every value are checked.
export function decodePartData(data: string): Float32Array {
  const bytes = decodeBase64(data, MESH_INVALID);
  if (bytes.length === 0 || bytes.length % 36 !== 0) throw new Error(MESH_INVALID);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const floats = new Float32Array(bytes.length / 4);
  for (let i = 0; i < floats.length; i += 1) {
    const v = view.getFloat32(i * 4, true);
    if (!Number.isFinite(v) || Math.abs(v) >= 2000) throw new Error(COORDINATE_INVALID);
    floats[i] = v;
  }
  return floats;
}

function checkRecord(value: unknown): Record<string, unknown> {
  if (!isObject(value)) throw new Error(RECORD_INVALID);
  const { version, name, colors, text, textColor, textSize, namePosition, source, parts } = value;
  const good =
    version === 1 &&
    isText(name, 100) &&
    Array.isArray(colors) &&
    colors.length >= 3 &&
    colors.length <= 8 &&
    colors.every(isColour) &&
    isText(text, 50) &&
    isColour(textColor) &&
    typeof textSize === 'number' &&
    textSize >= 2 &&
    textSize <= 7 &&
    Array.isArray(namePosition) &&
    namePosition.length === 3 &&
    namePosition.every((v) => typeof v === 'number' && Number.isFinite(v) && Math.abs(v) < 500) &&
    isText(source, MAX_SOURCE) &&
    BASE64.test(source) &&
    Array.isArray(parts) &&
    parts.length >= 1 &&
    parts.length <= MAX_PARTS;
  if (!good) throw new Error(RECORD_INVALID);
  return value;
}

// The check of a carried robot timetable; answers a rebuilt copy.
export function checkImportedTimetable(value: unknown): ImportedTimetable {
  const record = checkRecord(value);
  const colors = record.colors as string[];
  const parts = (record.parts as unknown[]).map((part) => {
    if (!isObject(part) || !isText(part.name, 100) || !Number.isInteger(part.slot) || (part.slot as number) < 0 || (part.slot as number) >= colors.length || typeof part.data !== 'string') {
      throw new Error(PART_INVALID);
    }
    return { name: part.name, slot: part.slot as number, data: part.data };
  });
  if (parts.reduce((total, part) => total + part.data.length, 0) > MAX_DATA_TOTAL) throw new Error(DATA_TOO_LARGE);
  for (const part of parts) decodePartData(part.data);
  return {
    version: 1,
    name: record.name as string,
    colors: [...colors],
    text: record.text as string,
    textColor: record.textColor as string,
    textSize: record.textSize as number,
    namePosition: [...(record.namePosition as number[])] as [number, number, number],
    source: record.source as string,
    parts,
  };
}

// The name as a closed 3-D text, centred on its bounding box and narrowed
// to the name plate's width; empty for a blank name.
export function nameTriangles(text: string, size: number): Float32Array {
  if (text.trim() === '') return new Float32Array(0);
  const name = text.normalize('NFC');
  for (const char of name) {
    if (!Object.hasOwn(glyphs, char)) throw new Error(MISSING_GLYPH + char);
  }
  const geometry = new TextGeometry(name, { font: typeface, size, depth: 1, curveSegments: 5, bevelEnabled: false });
  try {
    geometry.computeBoundingBox();
    const box = geometry.boundingBox!;
    const width = box.max.x - box.min.x;
    const narrow = Math.min(1, NAME_WIDTH / Math.max(1, width));
    geometry.translate(-(box.min.x + box.max.x) / 2, -(box.min.y + box.max.y) / 2, -(box.min.z + box.max.z) / 2);
    geometry.scale(narrow, narrow, 1);
    const flat = geometry.index ? geometry.toNonIndexed() : geometry;
    const positions = Float32Array.from(flat.getAttribute('position').array as ArrayLike<number>);
    if (flat !== geometry) flat.dispose();
    return positions;
  } finally {
    geometry.dispose();
  }
}

function moved(triangles: Float32Array, [dx, dy, dz]: readonly number[]): Float32Array {
  const out = new Float32Array(triangles.length);
  for (let i = 0; i < triangles.length; i += 3) {
    out[i] = triangles[i] + dx;
    out[i + 1] = triangles[i + 1] + dy;
    out[i + 2] = triangles[i + 2] + dz;
  }
  return out;
}

// The local preview: every part on the board's 4 mm plinth in the colour
// of its slot, and the name in the third colour.
export function buildRobotPreview(robot: ImportedTimetable): RobotPreviewPart[] {
  const parts = robot.parts.map((part) => ({
    name: part.name,
    color: robot.colors[part.slot],
    triangles: moved(decodePartData(part.data), [0, 0, LIFT]),
  }));
  const name = nameTriangles(robot.text, robot.textSize);
  if (name.length > 0) {
    const [x, y, z] = robot.namePosition;
    parts.push({ name: NAME_PART, color: robot.colors[2], triangles: moved(name, [x, y, z + LIFT]) });
  }
  return parts;
}

function isSlicedLeftover(name: string): boolean {
  return (
    /\.gcode(\.md5)?$/i.test(name) ||
    /^Metadata\/(plate|top|pick|plate_no_light)_\d+\.png$/.test(name) ||
    /^Metadata\/plate_\d+\.json$/.test(name) ||
    name.startsWith('Auxiliaries/.thumbnails/')
  );
}

// The name's triangles as a 3MF mesh element, corners at the same position
// sharing one vertex: the letters' shells are closed by exact position, and
// a slicer or a 3MF reader sees them closed only through shared vertices.
function meshElement(doc: Document, namespace: string | null, triangles: Float32Array): Element {
  const mesh = doc.createElementNS(namespace, 'mesh');
  const vertices = doc.createElementNS(namespace, 'vertices');
  const list = doc.createElementNS(namespace, 'triangles');
  const index = new Map<string, number>();
  const corner = (i: number) => {
    const key = `${triangles[i]} ${triangles[i + 1]} ${triangles[i + 2]}`;
    let at = index.get(key);
    if (at === undefined) {
      at = index.size;
      index.set(key, at);
      const v = doc.createElementNS(namespace, 'vertex');
      v.setAttribute('x', String(triangles[i]));
      v.setAttribute('y', String(triangles[i + 1]));
      v.setAttribute('z', String(triangles[i + 2]));
      vertices.appendChild(v);
    }
    return at;
  };
  for (let i = 0; i + 8 < triangles.length; i += 9) {
    const [a, b, c] = [corner(i), corner(i + 3), corner(i + 6)];
    // A triangle with two corners at one position has no area.
    if (a === b || b === c || a === c) continue;
    const tri = doc.createElementNS(namespace, 'triangle');
    tri.setAttribute('v1', String(a));
    tri.setAttribute('v2', String(b));
    tri.setAttribute('v3', String(c));
    list.appendChild(tri);
  }
  mesh.append(vertices, list);
  return mesh;
}

function replaceNameObject(text: string, triangles: Float32Array): string {
  const doc = parseXml(text, RECORD_INVALID);
  const object = elementsNamed(doc, 'object').find((o) => o.getAttribute('id') === NAME_OBJECT);
  // A project without the name object would be written with its
  // placeholder still in it.
  if (!object) throw new Error(NAME_PART_MISSING);
  while (object.firstChild) object.removeChild(object.firstChild);
  object.appendChild(meshElement(doc, object.namespaceURI, triangles));
  return serializeXml(doc);
}

function writeNameSetting(text: string, name: string): string {
  const doc = parseXml(text, RECORD_INVALID);
  for (const info of elementsNamed(doc, 'text_info')) {
    const value = info.getAttribute('text');
    if (value !== null) info.setAttribute('text', value.replace('TÊN', name));
  }
  return serializeXml(doc);
}

// The source project with the name, the colours and no sliced leftovers.
export function exportRobotProject(robot: ImportedTimetable): Uint8Array {
  if (robot.text.trim() === '') throw new Error(NAME_REQUIRED);
  const triangles = nameTriangles(robot.text, robot.textSize);
  const { files, config } = openCheckedProject(decodeBase64(robot.source, RECORD_INVALID));
  files[PROJECT_SETTINGS] = strToU8(JSON.stringify({ ...config, filament_colour: [...robot.colors] }, null, 2));
  if (!files[NAME_MODEL]) throw new Error(NAME_PART_MISSING);
  files[NAME_MODEL] = strToU8(replaceNameObject(strFromU8(files[NAME_MODEL]), triangles));
  if (files[MODEL_SETTINGS]) files[MODEL_SETTINGS] = strToU8(writeNameSetting(strFromU8(files[MODEL_SETTINGS]), robot.text));
  for (const name of Object.keys(files)) {
    if (isSlicedLeftover(name)) delete files[name];
  }
  return zipSync(files);
}

export function robotFileName(revision: number): string {
  return `robot-r${revision}.3mf`;
}
