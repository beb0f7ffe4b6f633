// The adapter between the page and the downloaded model program, apart
// from the worker it runs in: the text rewriting that lets the program run
// from an object address without any module of its own, the queue of
// builds until the program is ready, and the collection of the program's
// meshes into coloured parts for printing and for the preview (centred,
// coincident inner faces left out of the preview) with the binary STL.
import { binaryStl } from '../print/binaryStl';
import { colourKeys, isColour, keyColour } from './colourKeys';

export const DEPENDENCY_NAME = '__vite-browser-external-gFy52w9N.js';
export const WASM_NAME = 'manifold-BE4c7gO-.wasm';

export const DEPENDENCY_MISMATCH = 'Phụ thuộc bộ dựng không phù hợp.';
export const PROGRAM_MISMATCH = 'Bộ dựng không phù hợp với phiên bản ứng dụng.';
export const PROGRAM_START_FAILED = 'Bộ dựng không khởi động được.';
export const PREVIEW_ONLY = 'Mẫu cần ảnh hoặc nội dung để dựng.';
export const NO_GEOMETRY = 'Mẫu không có hình học.';
export const MESH_INVALID = 'Lưới không hợp lệ.';
export const TOO_DETAILED = 'Mẫu quá nhiều chi tiết.';
export const COORDINATE_INVALID = 'Tọa độ không hợp lệ.';

export const MESH_VALUE_LIMIT = 9_000_000;
export const TOTAL_VALUE_LIMIT = 18_000_000;
export const COORDINATE_LIMIT = 100_000;
export const ACCENT_COLOUR = '#8b5cf6';
export const BASE_COLOUR = '#62baa1';

const PROGRAM_IMPORT = /import\s*\{([^}]*)\}\s*from\s*["']\.\/__vite-browser-external-gFy52w9N\.js["']\s*;?/;
const CLOSING_EXPORT = /export\s*\{([^}]*)\}\s*;?\s*$/;
const WASM_LITERAL = '"./manifold-BE4c7gO-.wasm"';
// A static import ("import x from", "import {", "import *", "import 'a'")
// or a dynamic one ("import("); "import.meta" is neither.
const ANY_IMPORT = /(?:^|[^\w$.])import(?![\w$])\s*(?:\(|\{|\*|["'][^"'\n]*["']|[A-Za-z_$][\w$]*\s*(?:,|from\b))/;
const NAME = /^[A-Za-z_$][\w$]*$/;

class RewriteError extends Error {}

// "a as b" or "a" → [a, b].
function specifiers(list: string): [string, string][] {
  return list
    .split(',')
    .map((item) => item.trim())
    .filter((item) => item !== '')
    .map((item) => {
      const parts = item.split(/\s+as\s+/);
      if (parts.length > 2 || !parts.every((part) => NAME.test(part))) throw new RewriteError();
      return [parts[0], parts[parts.length - 1]] as [string, string];
    });
}

// The imported module as the body of a function that returns its exports.
export function rewriteDependency(text: string): string {
  const closing = CLOSING_EXPORT.exec(text);
  if (!closing) throw new Error(DEPENDENCY_MISMATCH);
  let names: [string, string][];
  try {
    names = specifiers(closing[1]);
  } catch {
    throw new Error(DEPENDENCY_MISMATCH);
  }
  if (names.length !== 3) throw new Error(DEPENDENCY_MISMATCH);
  const members = names.map(([local, exported]) => `${exported}: ${local}`).join(', ');
  return `${text.slice(0, closing.index)}return { ${members} };\n`;
}

// The model program with its one import replaced by an inline call of the
// rewritten module and its WebAssembly file replaced by the object address.
export function rewriteProgram(source: string, dependency: string, wasmUrl: string): string {
  const body = rewriteDependency(dependency);
  let program = source;
  const imported = PROGRAM_IMPORT.exec(program);
  if (imported) {
    let names: [string, string][];
    try {
      names = specifiers(imported[1]);
    } catch {
      throw new Error(PROGRAM_MISMATCH);
    }
    const binding = names.map(([exported, local]) => (exported === local ? exported : `${exported}: ${local}`)).join(', ');
    const inline = `const { ${binding} } = (function () {\n${body}})();`;
    program = program.slice(0, imported.index) + inline + program.slice(imported.index + imported[0].length);
  }
  program = program.split(WASM_LITERAL).join(JSON.stringify(wasmUrl));
  if (ANY_IMPORT.test(program) || program.includes(WASM_NAME)) throw new Error(PROGRAM_MISMATCH);
  return program;
}

// ---- Parts -----------------------------------------------------------------

export interface TemplatePart {
  assembly: string;
  name: string;
  color: string;
  triangles: Float32Array;
}

export interface Measurements {
  rong: number;
  cao: number;
  day: number;
}

export interface TemplateResult {
  parts: TemplatePart[];
  printParts: TemplatePart[];
  bytes: Uint8Array;
  measurements: Measurements;
}

interface ColourTable {
  values: Record<string, unknown>;
  // key → the colour the program was given for it
  sent: [string, string][];
}

export function colourTable(values: Record<string, unknown>, colorMap: Record<string, unknown>): ColourTable {
  const sent = colourKeys(values).map((key, position): [string, string] => {
    const mapped = colorMap[key];
    return [key, isColour(mapped) ? mapped : keyColour(position)];
  });
  return { values, sent };
}

// The parameters the program receives: every colour key holds its key
// colour (or the colour map's colour) so that parts can be traced back.
export function programParams(params: Record<string, unknown>, table: ColourTable): Record<string, unknown> {
  const out = { ...params };
  for (const [key, colour] of table.sent) out[key] = colour;
  return out;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isNumberList(value: unknown): value is ArrayLike<number> {
  return Array.isArray(value) || (ArrayBuffer.isView(value) && !(value instanceof DataView));
}

function offsetOf(mesh: Record<string, unknown>): [number, number, number] {
  const offset = mesh.layoutOffset;
  if (offset === undefined || offset === null) return [0, 0, 0];
  if (!isNumberList(offset) || offset.length !== 3) throw new Error(COORDINATE_INVALID);
  const [x, y, z] = [Number(offset[0]), Number(offset[1]), Number(offset[2])];
  if (![x, y, z].every(Number.isFinite)) throw new Error(COORDINATE_INVALID);
  return [x, y, z];
}

function partKey(part: Record<string, unknown>, colour: string, table: ColourTable): string | undefined {
  if (isColour(part.color)) {
    const lower = colour.toLowerCase();
    return table.sent.find(([, sent]) => sent.toLowerCase() === lower)?.[0];
  }
  const fallback = part.role === 'accent' ? 'accent_color' : 'base_color';
  return table.sent.some(([key]) => key === fallback) ? fallback : undefined;
}

// The parts of the program's meshes, for printing or for the preview.
export function collectParts(meshes: unknown, previewOnly: unknown, table: ColourTable, preview: boolean): TemplatePart[] {
  if (previewOnly === true) throw new Error(PREVIEW_ONLY);
  if (!Array.isArray(meshes) || meshes.length === 0) throw new Error(NO_GEOMETRY);
  const parts: TemplatePart[] = [];
  let total = 0;
  meshes.forEach((mesh, m) => {
    if (!isRecord(mesh)) throw new Error(MESH_INVALID);
    const offset = offsetOf(mesh);
    const members = Array.isArray(mesh.parts) ? mesh.parts : [mesh];
    for (const member of members) {
      if (!isRecord(member)) throw new Error(MESH_INVALID);
      const usePreview = preview && member.previewPositions !== undefined && member.previewPositions !== null;
      const positions = usePreview ? member.previewPositions : member.positions;
      if (!isNumberList(positions) || positions.length === 0 || positions.length % 9 !== 0 || positions.length > MESH_VALUE_LIMIT) throw new Error(MESH_INVALID);
      total += positions.length;
      if (total > TOTAL_VALUE_LIMIT) throw new Error(TOO_DETAILED);
      const [ox, oy, oz] = usePreview ? [0, 0, 0] : offset;
      const triangles = new Float32Array(positions.length);
      for (let i = 0; i < positions.length; i += 3) {
        const x = Number(positions[i]) + ox;
        const y = Number(positions[i + 1]) + oy;
        const z = Number(positions[i + 2]) + oz;
        if (!(Math.abs(x) <= COORDINATE_LIMIT && Math.abs(y) <= COORDINATE_LIMIT && Math.abs(z) <= COORDINATE_LIMIT)) throw new Error(COORDINATE_INVALID);
        triangles[i] = x;
        triangles[i + 1] = y;
        triangles[i + 2] = z;
      }
      const colour = isColour(member.color) ? member.color : member.role === 'accent' ? ACCENT_COLOUR : BASE_COLOUR;
      const key = partKey(member, colour, table);
      const ownName = typeof member.name === 'string' ? member.name : typeof mesh.name === 'string' ? mesh.name : '';
      const value = key ? table.values[key] : undefined;
      parts.push({
        assembly: `mesh-${m}`,
        name: key ? `${key}:${ownName}` : ownName,
        color: typeof value === 'string' ? value : colour,
        triangles,
      });
    }
  });
  return parts;
}

// Moves the parts together so that their box is centred in x and y and
// starts at z 0; answers the box's extents.
export function centreParts(parts: TemplatePart[]): Measurements {
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (const { triangles } of parts) {
    for (let i = 0; i < triangles.length; i += 3) {
      for (let a = 0; a < 3; a++) {
        const v = triangles[i + a];
        if (v < lo[a]) lo[a] = v;
        if (v > hi[a]) hi[a] = v;
      }
    }
  }
  const shift = [-(lo[0] + hi[0]) / 2, -(lo[1] + hi[1]) / 2, -lo[2]];
  for (const { triangles } of parts) {
    for (let i = 0; i < triangles.length; i += 3) {
      triangles[i] += shift[0];
      triangles[i + 1] += shift[1];
      triangles[i + 2] += shift[2];
    }
  }
  return { rong: hi[0] - lo[0], cao: hi[1] - lo[1], day: hi[2] - lo[2] };
}

function cornerKey(t: Float32Array, i: number): string {
  const corners = [0, 3, 6].map((k) => `${t[i + k]},${t[i + k + 1]},${t[i + k + 2]}`);
  corners.sort();
  return corners.join(';');
}

function normalOf(t: Float32Array, i: number): [number, number, number] {
  const ux = t[i + 3] - t[i], uy = t[i + 4] - t[i + 1], uz = t[i + 5] - t[i + 2];
  const vx = t[i + 6] - t[i], vy = t[i + 7] - t[i + 1], vz = t[i + 8] - t[i + 2];
  return [uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx];
}

// Within one assembly, a face that two parts share back to back (the same
// corners, opposite normals) is inside the object: the preview leaves it
// out of both parts so that it does not flicker through.
export function removeCoincidentFaces(parts: TemplatePart[]): TemplatePart[] {
  const byAssembly = new Map<string, number[]>();
  parts.forEach((part, index) => byAssembly.set(part.assembly, [...(byAssembly.get(part.assembly) ?? []), index]));
  const removed = parts.map(() => new Set<number>());
  for (const members of byAssembly.values()) {
    if (members.length < 2) continue;
    const faces = new Map<string, { part: number; at: number }[]>();
    for (const p of members) {
      const t = parts[p].triangles;
      for (let i = 0; i < t.length; i += 9) {
        const key = cornerKey(t, i);
        const list = faces.get(key);
        if (list) list.push({ part: p, at: i });
        else faces.set(key, [{ part: p, at: i }]);
      }
    }
    for (const list of faces.values()) {
      if (list.length < 2) continue;
      for (let a = 0; a < list.length; a++) {
        for (let b = a + 1; b < list.length; b++) {
          const first = list[a];
          const second = list[b];
          if (first.part === second.part) continue;
          const n1 = normalOf(parts[first.part].triangles, first.at);
          const n2 = normalOf(parts[second.part].triangles, second.at);
          if (n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2] < 0) {
            removed[first.part].add(first.at);
            removed[second.part].add(second.at);
          }
        }
      }
    }
  }
  return parts.map((part, index) => {
    if (removed[index].size === 0) return part;
    const kept = new Float32Array(part.triangles.length - removed[index].size * 9);
    let out = 0;
    for (let i = 0; i < part.triangles.length; i += 9) {
      if (removed[index].has(i)) continue;
      kept.set(part.triangles.subarray(i, i + 9), out);
      out += 9;
    }
    return { ...part, triangles: kept };
  });
}

export { binaryStl };

export function templateResult(meshes: unknown, previewOnly: unknown, table: ColourTable): TemplateResult {
  const printParts = collectParts(meshes, previewOnly, table, false);
  const measurements = centreParts(printParts);
  const shown = collectParts(meshes, previewOnly, table, true);
  centreParts(shown);
  return { parts: removeCoincidentFaces(shown), printParts, bytes: binaryStl(printParts), measurements };
}

export function resultTransfer(result: TemplateResult): ArrayBuffer[] {
  const buffers = new Set<ArrayBuffer>();
  for (const part of [...result.parts, ...result.printParts]) buffers.add(part.triangles.buffer as ArrayBuffer);
  buffers.add(result.bytes.buffer as ArrayBuffer);
  return [...buffers];
}

// ---- The adapter ------------------------------------------------------------

export interface ProgramPort {
  postMessage(message: unknown): void;
  terminate(): void;
}

export interface AdapterHost {
  // to the page
  post(message: unknown, transfer?: Transferable[]): void;
  objectUrl(bytes: Uint8Array): string;
  // starts the rewritten program; its messages and errors come back here
  spawn(text: string, onMessage: (data: unknown) => void, onError: (message?: string) => void): ProgramPort;
}

interface BuildMessage {
  type: 'build';
  requestId: string;
  params: Record<string, unknown>;
  values: Record<string, unknown>;
  font: unknown;
  colorMap?: Record<string, unknown>;
}

export class Adapter {
  private program: ProgramPort | null = null;
  private ready = false;
  private dead = false;
  private readonly queue: BuildMessage[] = [];
  private readonly pending = new Map<string, ColourTable>();

  constructor(private readonly host: AdapterHost) {}

  receive(message: unknown): void {
    if (!isRecord(message)) return;
    if (message.type === 'init') this.init(message);
    else if (message.type === 'build') this.build(message as unknown as BuildMessage);
    else if (message.type === 'cancel' && typeof message.requestId === 'string') this.cancel(message.requestId);
  }

  private fatal(message: string): void {
    if (this.dead) return;
    this.dead = true;
    this.program?.terminate();
    this.host.post({ fatal: message });
  }

  private init(message: Record<string, unknown>): void {
    if (this.program || this.dead) return;
    const { source, dependency, wasm } = message;
    if (typeof source !== 'string' || typeof dependency !== 'string' || !(wasm instanceof Uint8Array || wasm instanceof ArrayBuffer)) {
      this.fatal(PROGRAM_MISMATCH);
      return;
    }
    let text: string;
    try {
      const url = this.host.objectUrl(wasm instanceof Uint8Array ? wasm : new Uint8Array(wasm));
      text = rewriteProgram(source, dependency, url);
    } catch (failure) {
      this.fatal(failure instanceof Error && failure.message ? failure.message : PROGRAM_MISMATCH);
      return;
    }
    try {
      this.program = this.host.spawn(
        text,
        (data) => this.fromProgram(data),
        (error) => this.fatal(error || PROGRAM_START_FAILED),
      );
    } catch (failure) {
      this.fatal(failure instanceof Error && failure.message ? failure.message : PROGRAM_START_FAILED);
    }
  }

  private send(build: BuildMessage): void {
    const table = colourTable(isRecord(build.values) ? build.values : {}, isRecord(build.colorMap) ? build.colorMap : {});
    this.pending.set(build.requestId, table);
    this.program!.postMessage({ params: programParams(isRecord(build.params) ? build.params : {}, table), fontBytes: build.font, requestId: build.requestId, draft: false });
  }

  private build(build: BuildMessage): void {
    if (typeof build.requestId !== 'string') return;
    if (this.ready && this.program) this.send(build);
    else this.queue.push(build);
  }

  private cancel(requestId: string): void {
    const queued = this.queue.findIndex((build) => build.requestId === requestId);
    if (queued >= 0) this.queue.splice(queued, 1);
    this.pending.delete(requestId);
  }

  private fromProgram(data: unknown): void {
    if (!isRecord(data)) return;
    if (data.ready === true && !this.ready) {
      this.ready = true;
      this.host.post({ ready: true });
      for (const build of this.queue.splice(0)) this.send(build);
      return;
    }
    const requestId = data.requestId;
    if (typeof requestId !== 'string') return;
    const table = this.pending.get(requestId);
    if (!table) return;
    this.pending.delete(requestId);
    if (typeof data.error === 'string' && data.error !== '') {
      this.host.post({ requestId, error: data.error });
      return;
    }
    try {
      const result = templateResult(data.meshes, data.previewOnly, table);
      this.host.post({ requestId, result }, resultTransfer(result));
    } catch (failure) {
      this.host.post({ requestId, error: failure instanceof Error && failure.message ? failure.message : NO_GEOMETRY });
    }
  }
}
