// The meshes of a SCAD build, without a DOM (the scad worker has none):
// reading a coloured 3MF into one part per colour key, reading an STL,
// recolouring a 3MF's key colours with the design's colours, the binary STL
// of parts, and the 3MF made from OpenSCAD's coloured OFF output (the web
// build of OpenSCAD writes no 3MF of its own).
import { strFromU8, strToU8, unzipSync, zipSync, type Unzipped } from 'fflate';
import { ShapeUtils, Vector2 } from 'three';
import { binaryStl } from '../print/binaryStl';
import type { ColourKey } from './scadTemplate';

export interface ScadPart {
  name: string;
  color: string;
  triangles: Float32Array;
}

export interface ScadMeasurements {
  rong: number;
  cao: number;
  day: number;
}

export interface ScadMeshResult {
  parts: ScadPart[];
  bytes: Uint8Array;
  raw3mf?: Uint8Array;
  measurements: ScadMeasurements;
}

export const PACKAGE_TOO_LARGE = 'Mẫu 3MF vượt giới hạn.';
export const ONE_MODEL_NEEDED = 'Mẫu SCAD phải có một mô hình 3MF.';
export const XML_UNSUPPORTED = 'XML không hỗ trợ.';
export const MODEL_INVALID = 'Mô hình SCAD không hợp lệ.';
export const COORDINATE_INVALID = 'Tọa độ SCAD không hợp lệ.';
export const MESH_TOO_LARGE = 'Lưới quá lớn.';
export const INDEX_INVALID = 'Chỉ mục tam giác không hợp lệ.';
export const TRIANGLE_COLOUR_INVALID = 'Màu tam giác không hợp lệ.';
export const MESH_EMPTY = 'Lưới SCAD trống.';
export const STL_SIZE_INVALID = 'Lưới SCAD trống hoặc quá lớn.';
export const STL_INVALID = 'Lưới SCAD không hợp lệ.';

export const UNKEYED_PART = 'Mẫu SCAD';
export const STL_PART_COLOUR = '#62baa1';
const MISSING_DISPLAY_COLOUR = '#62baa1';
const UNPACKED_LIMIT = 67_108_864;
const MAX_VERTICES = 3_000_000;
const MAX_TRIANGLES = 600_000;
const MAX_COORDINATE = 100_000;
const STL_MIN = 100;
const STL_MAX = 33_554_432;
const MAX_STL_VALUES = 9_000_000;
const COLOUR = /^#[0-9a-fA-F]{6}$/;

function fail(message: string): never {
  throw new Error(message);
}

// ---- 3MF package --------------------------------------------------------------

// Unzips a package, refusing it once the members' sizes pass the limit (the
// sizes the archive claims before inflating, the real ones after).
export function unpackLimited(bytes: Uint8Array): Unzipped {
  let claimed = 0;
  let files: Unzipped;
  try {
    files = unzipSync(bytes, {
      filter: (file) => {
        claimed += file.originalSize;
        if (claimed > UNPACKED_LIMIT) throw new Error(PACKAGE_TOO_LARGE);
        return true;
      },
    });
  } catch (failure) {
    if (failure instanceof Error && failure.message === PACKAGE_TOO_LARGE) throw failure;
    fail(ONE_MODEL_NEEDED);
  }
  let total = 0;
  for (const content of Object.values(files)) total += content.byteLength;
  if (total > UNPACKED_LIMIT) fail(PACKAGE_TOO_LARGE);
  return files;
}

function modelMember(files: Unzipped): string {
  const models = Object.keys(files).filter((name) => name.toLowerCase().endsWith('.model'));
  if (models.length !== 1) fail(ONE_MODEL_NEEDED);
  return models[0];
}

function modelText(files: Unzipped, member: string): string {
  const text = strFromU8(files[member]);
  if (/<!DOCTYPE|<!ENTITY/i.test(text)) fail(XML_UNSUPPORTED);
  return text;
}

// ---- A small XML scan -----------------------------------------------------------

interface Tag {
  name: string;
  closing: boolean;
  attributes: Record<string, string>;
}

const TAG = /<(\/?)([A-Za-z_][\w.:-]*)((?:\s+[^\s=/>]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*\/?>/g;
const ATTRIBUTE = /([^\s=/>]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;

function unescapeXml(text: string): string {
  return text.replace(/&(lt|gt|quot|apos|amp);/g, (_, entity: string) => ({ lt: '<', gt: '>', quot: '"', apos: "'", amp: '&' })[entity]!);
}

function localName(name: string): string {
  const colon = name.indexOf(':');
  return colon < 0 ? name : name.slice(colon + 1);
}

function* tags(text: string): Generator<Tag> {
  for (const match of text.matchAll(TAG)) {
    const attributes: Record<string, string> = {};
    for (const attribute of (match[3] ?? '').matchAll(ATTRIBUTE)) {
      attributes[localName(attribute[1])] = unescapeXml(attribute[2] ?? attribute[3] ?? '');
    }
    yield { name: localName(match[2]), closing: match[1] === '/', attributes };
  }
}

// ---- Reading the coloured 3MF -----------------------------------------------------

interface ScannedModel {
  materials: Map<string, string[]>;
  vertices: number[];
  triangles: { v: [string, string, string]; pid?: string; p1?: string }[];
  objectPid?: string;
  objectIndex?: string;
}

function scanModel(text: string): ScannedModel {
  const materials = new Map<string, string[]>();
  const vertices: number[] = [];
  const triangles: ScannedModel['triangles'] = [];
  let objects = 0;
  let group: string[] | null = null;
  let objectPid: string | undefined;
  let objectIndex: string | undefined;
  for (const tag of tags(text)) {
    if (tag.name === 'basematerials') {
      if (tag.closing) group = null;
      else {
        group = [];
        materials.set(tag.attributes.id ?? '', group);
      }
    } else if (tag.name === 'base' && !tag.closing && group) {
      group.push((tag.attributes.displaycolor ?? MISSING_DISPLAY_COLOUR).slice(0, 7));
    } else if (tag.name === 'object' && !tag.closing) {
      objects += 1;
      objectPid = tag.attributes.pid;
      objectIndex = tag.attributes.pindex;
    } else if (tag.name === 'vertex' && !tag.closing) {
      if (vertices.length >= MAX_VERTICES * 3) fail(COORDINATE_INVALID);
      for (const axis of ['x', 'y', 'z']) {
        const value = Number(tag.attributes[axis]);
        if (tag.attributes[axis] === undefined || !Number.isFinite(value) || Math.abs(value) > MAX_COORDINATE) fail(COORDINATE_INVALID);
        vertices.push(value);
      }
    } else if (tag.name === 'triangle' && !tag.closing) {
      if (triangles.length >= MAX_TRIANGLES) fail(MESH_TOO_LARGE);
      const a = tag.attributes;
      triangles.push({ v: [a.v1, a.v2, a.v3], pid: a.pid, p1: a.p1 });
    }
  }
  if (objects !== 1) fail(MODEL_INVALID);
  if (vertices.length === 0) fail(COORDINATE_INVALID);
  return { materials, vertices, triangles, objectPid, objectIndex };
}

function vertexIndex(text: string | undefined, count: number): number {
  if (text === undefined || !/^\d+$/.test(text.trim())) fail(INDEX_INVALID);
  const index = Number(text);
  if (!Number.isSafeInteger(index) || index >= count) fail(INDEX_INVALID);
  return index;
}

function triangleColour(model: ScannedModel, triangle: ScannedModel['triangles'][number]): string {
  const group = model.materials.get(triangle.pid ?? model.objectPid ?? '');
  const indexText = triangle.p1 ?? model.objectIndex ?? '0';
  const index = /^\d+$/.test(indexText.trim()) ? Number(indexText) : -1;
  const colour = group && index >= 0 ? group[index] : undefined;
  if (colour === undefined || !COLOUR.test(colour)) fail(TRIANGLE_COLOUR_INVALID);
  return colour;
}

// Extents and centre (middle in x and y, lowest point in z) of coordinates.
function extentsOf(values: ArrayLike<number>): { lo: number[]; hi: number[] } {
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < values.length; i += 1) {
    const axis = i % 3;
    if (values[i] < lo[axis]) lo[axis] = values[i];
    if (values[i] > hi[axis]) hi[axis] = values[i];
  }
  return { lo, hi };
}

function measurementsOf(parts: readonly ScadPart[]): ScadMeasurements {
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (const part of parts) {
    const extents = extentsOf(part.triangles);
    for (let axis = 0; axis < 3; axis += 1) {
      lo[axis] = Math.min(lo[axis], extents.lo[axis]);
      hi[axis] = Math.max(hi[axis], extents.hi[axis]);
    }
  }
  return { rong: hi[0] - lo[0], cao: hi[1] - lo[1], day: hi[2] - lo[2] };
}

// Reads OpenSCAD's coloured 3MF: a triangle whose colour is a key colour
// goes to that key's part (coloured with the key's value), every other
// triangle to one part "Mẫu SCAD".
export function readColoured3mf(bytes: Uint8Array, values: Record<string, unknown>, colours: readonly ColourKey[]): ScadMeshResult {
  const files = unpackLimited(bytes);
  const model = scanModel(modelText(files, modelMember(files)));
  const { lo, hi } = extentsOf(model.vertices);
  const centre = [(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, lo[2]];
  const vertexCount = model.vertices.length / 3;
  const byColour = new Map(colours.map((entry) => [entry.colour.toLowerCase(), entry]));
  const keyed = new Map<string, number[]>();
  const rest: number[] = [];
  let restColour = '';
  for (const triangle of model.triangles) {
    const corners = triangle.v.map((text) => vertexIndex(text, vertexCount));
    const colour = triangleColour(model, triangle);
    const entry = byColour.get(colour.toLowerCase());
    let target = rest;
    if (entry) {
      target = keyed.get(entry.key) ?? [];
      keyed.set(entry.key, target);
    } else if (!restColour) {
      restColour = colour.toLowerCase();
    }
    for (const corner of corners) {
      for (let axis = 0; axis < 3; axis += 1) target.push(model.vertices[corner * 3 + axis] - centre[axis]);
    }
  }
  const parts: ScadPart[] = [];
  for (const entry of colours) {
    const triangles = keyed.get(entry.key);
    if (!triangles) continue;
    const value = values[entry.key];
    parts.push({ name: entry.key, color: typeof value === 'string' && COLOUR.test(value) ? value.toLowerCase() : entry.colour, triangles: new Float32Array(triangles) });
  }
  if (rest.length > 0) parts.push({ name: UNKEYED_PART, color: restColour, triangles: new Float32Array(rest) });
  if (parts.length === 0) fail(MESH_EMPTY);
  return { parts, bytes: binaryStl(parts), raw3mf: bytes, measurements: measurementsOf(parts) };
}

// ---- Recolouring ----------------------------------------------------------------

// Replaces every display colour that is a key colour by the design's colour
// of that key (upper case, opaque); everything else stays as it is.
export function recolour3mf(bytes: Uint8Array, values: Record<string, unknown>, colours: readonly ColourKey[]): Uint8Array {
  const files = unpackLimited(bytes);
  const member = modelMember(files);
  const text = modelText(files, member);
  const replacement = new Map<string, string>();
  for (const entry of colours) {
    const value = values[entry.key];
    if (typeof value === 'string' && COLOUR.test(value)) replacement.set(entry.colour.toLowerCase(), `${value.toUpperCase()}FF`);
  }
  const recoloured = text.replace(/(\bdisplaycolor\s*=\s*)(["'])([^"']*)\2/g, (whole, prefix: string, quote: string, colour: string) => {
    const next = replacement.get(colour.slice(0, 7).toLowerCase());
    return next ? `${prefix}${quote}${next}${quote}` : whole;
  });
  return zipSync({ ...files, [member]: strToU8(recoloured) }, { level: 6 });
}

// ---- The printed project ------------------------------------------------------------

const CORE_NAMESPACE = 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02';

function xmlText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

interface ColourGroup {
  name: string;
  triangles: ScannedModel['triangles'];
}

// ---- Closing a colour's shell ---------------------------------------------
//
// OpenSCAD joins touching solids of different colours into one solid, so the
// triangles of one colour leave open the faces it shared with another (the
// underside of raised letters, their footprint in the plate). A slicer needs
// every part closed: each flat opening is filled with triangles over its own
// boundary corners, turned so that each boundary edge is met once the other
// way. An opening that is not flat, or a boundary that is not a set of
// simple loops, is left as OpenSCAD gave it.

type Corners = [number, number, number];

// The loops of edges that only one triangle of the group has, each as its
// corner indices in the order a filling triangle runs them; null when the
// boundary is not made of separate loops.
function openingLoops(triangles: readonly Corners[]): number[][] | null {
  const edges = new Map<string, number>();
  const key = (a: number, b: number) => `${a},${b}`;
  for (const [a, b, c] of triangles) {
    for (const [u, v] of [[a, b], [b, c], [c, a]]) edges.set(key(u, v), (edges.get(key(u, v)) ?? 0) + 1);
  }
  // The filling runs each open edge u → v the other way: v → u.
  const next = new Map<number, number>();
  for (const [edge, count] of edges) {
    const [u, v] = edge.split(',').map(Number);
    if (count > 1) return null;
    if (edges.has(key(v, u))) continue;
    if (next.has(v)) return null;
    next.set(v, u);
  }
  const loops: number[][] = [];
  const seen = new Set<number>();
  for (const start of next.keys()) {
    if (seen.has(start)) continue;
    const loop: number[] = [];
    for (let at: number | undefined = start; at !== undefined && !seen.has(at); at = next.get(at)) {
      seen.add(at);
      loop.push(at);
    }
    if (loop.length < 3 || next.get(loop[loop.length - 1]) !== start) return null;
    loops.push(loop);
  }
  return loops;
}

type Point = [number, number, number];

function pointOf(vertices: readonly number[], index: number): Point {
  return [vertices[index * 3], vertices[index * 3 + 1], vertices[index * 3 + 2]];
}

// The loop's area vector (Newell's method): its direction is the side the
// loop turns anticlockwise about, its length twice the area.
function areaVector(points: readonly Point[]): Point {
  const n: Point = [0, 0, 0];
  for (let i = 0; i < points.length; i += 1) {
    const [x0, y0, z0] = points[i];
    const [x1, y1, z1] = points[(i + 1) % points.length];
    n[0] += (y0 - y1) * (z0 + z1);
    n[1] += (z0 - z1) * (x0 + x1);
    n[2] += (x0 - x1) * (y0 + y1);
  }
  return n;
}

const dot = (a: Point, b: Point) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: Point, b: Point): Point => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const unit = (a: Point): Point => {
  const length = Math.hypot(...a);
  return [a[0] / length, a[1] / length, a[2] / length];
};

function signedArea(points: readonly Vector2[]): number {
  let area = 0;
  for (let i = 0; i < points.length; i += 1) {
    const p = points[i];
    const q = points[(i + 1) % points.length];
    area += p.x * q.y - q.x * p.y;
  }
  return area / 2;
}

function inside(point: Vector2, polygon: readonly Vector2[]): boolean {
  let within = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i, i += 1) {
    const [a, b] = [polygon[i], polygon[j]];
    if (a.y > point.y !== b.y > point.y && point.x < ((b.x - a.x) * (point.y - a.y)) / (b.y - a.y) + a.x) within = !within;
  }
  return within;
}

// The filling of loops that lie in one plane: the plane's area vector
// points out of the part, so in a drawing of the plane seen from outside
// the outer loops turn anticlockwise and the loops of islands clockwise.
function fillPlane(vertices: readonly number[], loops: readonly number[][], normal: Point): Corners[] | null {
  const n = unit(normal);
  const e1 = unit(Math.abs(n[0]) < 0.9 ? cross([1, 0, 0], n) : cross([0, 1, 0], n));
  const e2 = cross(n, e1);
  const drawn = loops.map((loop) => loop.map((index) => {
    const p = pointOf(vertices, index);
    return new Vector2(dot(p, e1), dot(p, e2));
  }));
  const outers = drawn.map((points, i) => ({ i, area: signedArea(points) })).filter((loop) => loop.area > 0).sort((a, b) => a.area - b.area);
  const holes = new Map<number, number[]>(outers.map((outer) => [outer.i, []]));
  for (let i = 0; i < drawn.length; i += 1) {
    if (signedArea(drawn[i]) > 0) continue;
    const around = outers.find((outer) => drawn[i].every((point) => inside(point, drawn[outer.i])));
    if (!around) return null;
    holes.get(around.i)?.push(i);
  }
  const filled: Corners[] = [];
  for (const outer of outers) {
    const own = holes.get(outer.i) ?? [];
    const indices = [loops[outer.i], ...own.map((i) => loops[i])].flat();
    const points = [drawn[outer.i], ...own.map((i) => drawn[i])].flat();
    for (const [a, b, c] of ShapeUtils.triangulateShape(drawn[outer.i].slice(), own.map((i) => drawn[i].slice()))) {
      const turn = (points[b].x - points[a].x) * (points[c].y - points[a].y) - (points[c].x - points[a].x) * (points[b].y - points[a].y);
      filled.push(turn >= 0 ? [indices[a], indices[b], indices[c]] : [indices[a], indices[c], indices[b]]);
    }
  }
  return filled;
}

// A triangle with the index of the group triangle it comes from (-1 for
// the filling).
type Traced = [Corners, number];

// The group's triangles with its openings closed; as they were when an
// opening cannot be filled flat.
function closedTriangles(vertices: readonly number[], triangles: readonly Corners[]): Traced[] {
  const given = triangles.map((t, i): Traced => [t, i]);
  const loops = openingLoops(triangles);
  if (!loops || loops.length === 0) return given;
  const extent = Math.max(...vertices.map(Math.abs), 1);
  const tolerance = 1e-4 + extent * 1e-7;
  // Loops in one plane are filled together, so that an island inside an
  // opening is left out of it. A loop of corners on one line holds no
  // area: it closes when the triangles along it meet its corners.
  const planes: { normal: Point; point: Point; loops: number[][] }[] = [];
  for (const loop of loops) {
    const points = loop.map((index) => pointOf(vertices, index));
    const area = areaVector(points);
    const perimeter = points.reduce((sum, p, i) => sum + Math.hypot(...p.map((v, k) => v - points[(i + 1) % points.length][k])), 0);
    if (Math.hypot(...area) <= tolerance * perimeter) continue;
    const n = unit(area);
    if (points.some((p) => Math.abs(dot(n, p) - dot(n, points[0])) > tolerance)) return given;
    const plane = planes.find((candidate) => Math.abs(Math.abs(dot(unit(candidate.normal), n)) - 1) < 1e-6 && Math.abs(dot(n, candidate.point) - dot(n, points[0])) <= tolerance);
    if (plane) {
      plane.loops.push(loop);
      plane.normal = [plane.normal[0] + area[0], plane.normal[1] + area[1], plane.normal[2] + area[2]];
    } else planes.push({ normal: area, point: points[0], loops: [loop] });
  }
  const filled: Corners[] = [];
  for (const plane of planes) {
    if (Math.hypot(...plane.normal) === 0) return given;
    const part = fillPlane(vertices, plane.loops, plane.normal);
    if (!part) return given;
    filled.push(...part);
  }
  const closed = withPassedCorners([...given, ...filled.map((t): Traced => [t, -1])], loops, vertices, tolerance);
  return openingLoops(closed.map(([t]) => t))?.length === 0 ? closed : given;
}

// A triangle edge that runs straight past boundary corners is split at
// each of them, so that it meets every boundary edge along it: the
// triangulation joins corners on one line across others (a boundary that
// touches a line at several places), and OpenSCAD leaves such corners
// where two colours meet along a line.
function withPassedCorners(triangles: Traced[], loops: readonly number[][], vertices: readonly number[], tolerance: number): Traced[] {
  const corners = [...new Set(loops.flat())].sort((a, b) => vertices[a * 3] - vertices[b * 3]);
  const onBoundary = new Set(corners);
  const xs = corners.map((at) => vertices[at * 3]);
  const firstFrom = (x: number) => {
    let [lo, hi] = [0, xs.length];
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (xs[mid] < x) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  // The boundary corners inside the segment from u to v, in their order
  // from u.
  const passed = (u: number, v: number): number[] => {
    if (!onBoundary.has(u) || !onBoundary.has(v)) return [];
    const [a, b] = [pointOf(vertices, u), pointOf(vertices, v)];
    const ab: Point = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
    const length = Math.hypot(...ab);
    const found: [number, number][] = [];
    for (let i = firstFrom(Math.min(a[0], b[0]) - tolerance); i < corners.length && xs[i] <= Math.max(a[0], b[0]) + tolerance; i += 1) {
      const at = corners[i];
      if (at === u || at === v) continue;
      const p = pointOf(vertices, at);
      const ap: Point = [p[0] - a[0], p[1] - a[1], p[2] - a[2]];
      const along = dot(ap, ab) / (length * length);
      if (along > 0 && along < 1 && Math.hypot(...cross(ab, ap)) / length <= tolerance) found.push([along, at]);
    }
    return found.sort((x, y) => x[0] - y[0]).map(([, at]) => at);
  };
  const out: Traced[] = [];
  const pending = triangles.slice();
  while (pending.length > 0) {
    const traced = pending.pop() as Traced;
    const [triangle, origin] = traced;
    const stretches = [0, 1, 2].map((k) => passed(triangle[k], triangle[(k + 1) % 3]));
    const k = stretches.findIndex((stretch) => stretch.length > 0);
    if (k < 0) {
      out.push(traced);
      continue;
    }
    const [u, v, w] = [triangle[k], triangle[(k + 1) % 3], triangle[(k + 2) % 3]];
    const line = [u, ...stretches[k], v];
    // A flat triangle whose third corner is on the line leaves no triangle
    // there: the one across the line is split at that corner too.
    for (let i = 0; i + 1 < line.length; i += 1) if (line[i] !== w && line[i + 1] !== w) pending.push([[line[i], line[i + 1], w], origin]);
  }
  return out;
}

// The mesh object of one colour's triangles, closed: only the vertices they
// use, numbered again in their first use, every triangle naming its
// material (the filling takes its first triangle's).
function groupObject(model: ScannedModel, group: ColourGroup, id: number): string {
  const index = new Map<number, number>();
  const vertices: string[] = [];
  const count = model.vertices.length / 3;
  const corner = (at: number) => {
    let next = index.get(at);
    if (next === undefined) {
      next = vertices.length;
      index.set(at, next);
      vertices.push(`<vertex x="${model.vertices[at * 3]}" y="${model.vertices[at * 3 + 1]}" z="${model.vertices[at * 3 + 2]}"/>`);
    }
    return next;
  };
  const first = group.triangles[0];
  const material = (t: ScannedModel['triangles'][number]) => [xmlText(t.pid ?? model.objectPid ?? ''), xmlText(t.p1 ?? model.objectIndex ?? '0')];
  const corners = group.triangles.map((t) => t.v.map((text) => vertexIndex(text, count)) as Corners);
  const [pid, pindex] = material(first);
  // A split triangle keeps its material, the filling takes the group's.
  const triangles = closedTriangles(model.vertices, corners).map(([[a, b, c], origin]) => {
    const [p, p1] = origin < 0 ? [pid, pindex] : material(group.triangles[origin]);
    return `<triangle v1="${corner(a)}" v2="${corner(b)}" v3="${corner(c)}" pid="${p}" p1="${p1}"/>`;
  });
  return `<object id="${id}" type="model" name="${xmlText(group.name)}" pid="${pid}" pindex="${pindex}"><mesh><vertices>${vertices.join('')}</vertices><triangles>${triangles.join('')}</triangles></mesh></object>`;
}

// OpenSCAD's coloured 3MF as a project to print: the triangles of each key
// colour a mesh object of their own named by the key (or by `names`), the
// other triangles one more named "Mẫu SCAD", and one object put together
// from them, so that a slicer loads one part per colour, each on its own
// filament. The colours are then those of the design's values.
export function scadPrint3mf(bytes: Uint8Array, values: Record<string, unknown>, colours: readonly ColourKey[], names: Readonly<Record<string, string>> = {}, title = 'OpenSCAD'): Uint8Array {
  const files = unpackLimited(bytes);
  const member = modelMember(files);
  const model = scanModel(modelText(files, member));
  const byColour = new Map(colours.map((entry) => [entry.colour.toLowerCase(), entry.key]));
  const groups = new Map<string, ColourGroup>();
  for (const entry of colours) groups.set(entry.key, { name: Object.prototype.hasOwnProperty.call(names, entry.key) ? names[entry.key] : entry.key, triangles: [] });
  const rest: ColourGroup = { name: UNKEYED_PART, triangles: [] };
  for (const triangle of model.triangles) {
    const key = byColour.get(triangleColour(model, triangle).toLowerCase());
    (key === undefined ? rest : (groups.get(key) as ColourGroup)).triangles.push(triangle);
  }
  const printed = [...groups.values(), rest].filter((group) => group.triangles.length > 0);
  if (printed.length === 0) fail(MESH_EMPTY);
  const bases = [...model.materials.entries()].map(
    ([id, list]) => `<basematerials id="${xmlText(id)}">${list.map((colour) => `<base name="${xmlText(colour)}" displaycolor="${xmlText(colour)}FF"/>`).join('')}</basematerials>`,
  );
  const objects = printed.map((group, i) => groupObject(model, group, i + 2));
  const whole = printed.length + 2;
  const components = printed.map((_, i) => `<component objectid="${i + 2}"/>`).join('');
  const text =
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<model unit="millimeter" xml:lang="en-US" xmlns="${CORE_NAMESPACE}">` +
    '<metadata name="Application">Brelvo</metadata><resources>' +
    bases.join('') +
    objects.join('') +
    `<object id="${whole}" type="model" name="${xmlText(title)}"><components>${components}</components></object>` +
    `</resources><build><item objectid="${whole}"/></build></model>`;
  return recolour3mf(zipSync({ ...files, [member]: strToU8(text) }, { level: 6 }), values, colours);
}

// ---- STL --------------------------------------------------------------------------

export { binaryStl };

function stlPositions(bytes: Uint8Array): number[] | Float32Array {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = bytes.byteLength >= 84 ? view.getUint32(80, true) : -1;
  if (count >= 0 && 84 + count * 50 === bytes.byteLength) {
    const positions = new Float32Array(count * 9);
    for (let t = 0; t < count; t += 1) {
      for (let k = 0; k < 9; k += 1) positions[t * 9 + k] = view.getFloat32(84 + t * 50 + 12 + k * 4, true);
    }
    return positions;
  }
  const text = strFromU8(bytes);
  if (!/^\s*solid\b/.test(text)) fail(STL_INVALID);
  const positions: number[] = [];
  for (const match of text.matchAll(/\bvertex\s+(\S+)\s+(\S+)\s+(\S+)/g)) {
    if (positions.length >= MAX_STL_VALUES) fail(STL_INVALID);
    positions.push(Number(match[1]), Number(match[2]), Number(match[3]));
  }
  return positions;
}

// Reads a binary or ASCII STL into one part "Mẫu SCAD", centred in x and y
// and standing on z 0; the file itself is the result's STL.
export function readScadStl(bytes: Uint8Array): ScadMeshResult {
  if (bytes.byteLength < STL_MIN || bytes.byteLength > STL_MAX) fail(STL_SIZE_INVALID);
  const positions = stlPositions(bytes);
  if (positions.length === 0 || positions.length % 9 !== 0 || positions.length > MAX_STL_VALUES) fail(STL_INVALID);
  for (let i = 0; i < positions.length; i += 1) {
    if (!Number.isFinite(positions[i]) || Math.abs(positions[i]) >= MAX_COORDINATE) fail(STL_INVALID);
  }
  const { lo, hi } = extentsOf(positions);
  const centre = [(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, lo[2]];
  const triangles = new Float32Array(positions.length);
  for (let i = 0; i < positions.length; i += 1) triangles[i] = positions[i] - centre[i % 3];
  const parts = [{ name: UNKEYED_PART, color: STL_PART_COLOUR, triangles }];
  return { parts, bytes, measurements: measurementsOf(parts) };
}

// ---- OFF to 3MF -------------------------------------------------------------------

const DEFAULT_FACE_COLOUR = '#F9D72C';

function hexByte(value: number): string {
  return Math.max(0, Math.min(255, Math.round(value))).toString(16).padStart(2, '0').toUpperCase();
}

// The colour of an OFF face from its trailing numbers: integers 0..255, or
// fractions 0..1 when any of them has a decimal point.
function faceColour(numbers: string[]): string {
  if (numbers.length < 3) return DEFAULT_FACE_COLOUR;
  const fractional = numbers.slice(0, 3).some((n) => n.includes('.'));
  const channel = (n: string) => (fractional ? Number(n) * 255 : Number(n));
  return `#${hexByte(channel(numbers[0]))}${hexByte(channel(numbers[1]))}${hexByte(channel(numbers[2]))}`;
}

// A 3MF package of OpenSCAD's OFF output: one object, one material group
// whose bases are the face colours, every triangle carrying its colour.
// Polygons are split into fans. Errors in the OFF text are the model's.
export function offTo3mf(text: string): Uint8Array {
  const lines = text
    .split('\n')
    .map((line) => line.replace(/#.*/, '').trim())
    .filter((line) => line !== '');
  let header = lines.shift() ?? '';
  if (!/^[CN]*OFF\b/.test(header)) fail(MODEL_INVALID);
  header = header.replace(/^[CN]*OFF\s*/, '');
  const counts = (header || lines.shift() || '').split(/\s+/).map(Number);
  const [vertexCount, faceCount] = counts;
  if (!Number.isSafeInteger(vertexCount) || !Number.isSafeInteger(faceCount) || vertexCount < 0 || faceCount < 0) fail(MODEL_INVALID);
  if (vertexCount > MAX_VERTICES || lines.length < vertexCount + faceCount) fail(MODEL_INVALID);
  const vertexXml: string[] = [];
  for (let i = 0; i < vertexCount; i += 1) {
    const [x, y, z] = lines[i].split(/\s+/);
    vertexXml.push(`<vertex x="${Number(x)}" y="${Number(y)}" z="${Number(z)}"/>`);
  }
  const colours = new Map<string, number>();
  const triangleXml: string[] = [];
  for (let f = 0; f < faceCount; f += 1) {
    const numbers = lines[vertexCount + f].split(/\s+/);
    const size = Number(numbers[0]);
    if (!Number.isSafeInteger(size) || size < 3 || numbers.length < size + 1) fail(MODEL_INVALID);
    const corners = numbers.slice(1, size + 1).map(Number);
    if (!corners.every((corner) => Number.isSafeInteger(corner) && corner >= 0 && corner < vertexCount)) fail(MODEL_INVALID);
    const colour = faceColour(numbers.slice(size + 1));
    let index = colours.get(colour);
    if (index === undefined) {
      index = colours.size;
      colours.set(colour, index);
    }
    for (let k = 1; k + 1 < size; k += 1) {
      triangleXml.push(`<triangle v1="${corners[0]}" v2="${corners[k]}" v3="${corners[k + 1]}" pid="1" p1="${index}"/>`);
    }
  }
  const bases = [...colours.keys()].map((colour) => `<base name="${colour}" displaycolor="${colour}FF"/>`).join('');
  const model =
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    '<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">' +
    '<metadata name="Application">Brelvo</metadata><resources>' +
    `<basematerials id="1">${bases}</basematerials>` +
    `<object id="2" type="model" name="OpenSCAD" pid="1" pindex="0"><mesh><vertices>${vertexXml.join('')}</vertices>` +
    `<triangles>${triangleXml.join('')}</triangles></mesh></object>` +
    '</resources><build><item objectid="2"/></build></model>';
  return zipSync(
    {
      '[Content_Types].xml': strToU8(
        '<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
          '<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>',
      ),
      '_rels/.rels': strToU8(
        '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
          '<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>',
      ),
      '3D/3dmodel.model': strToU8(model),
    },
    { level: 5 },
  );
}
