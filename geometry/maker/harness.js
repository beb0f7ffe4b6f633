// The maker program's harness: the build request checks in their order,
// the engine calls, part colouring, the build result, and the export
// dispatch on the last build. State lives as long as the host process.
import {
  applyColourOverrides,
  checkEdits,
  checkImage,
  checkLayers,
  checkMachine,
  fail,
  present,
  resolveValues,
} from './checks.js';
import { decodedLength } from './base64.js';
import { callEngine } from './engine.js';
import { assembleSwitch } from './fit.js';
import { checkMesh, MAX_IMPORT_TRIANGLES } from './mesh_checks.js';
import { FIELDS, fieldSpec, hasOwn } from './fields.js';
import { runExport } from './export.js';

export const VECTOR_CACHE_LIMIT = 33_554_432;
// The attached bytes that carry a native build's part floats to an export.
export const PARTS_FLOATS = '__parts.f32';
const MAX_TRIANGLES = 500_000;

function notYet(what) {
  return 'Chương trình hình học Maker chưa dựng được ' + what + '.';
}

// 2 bytes a text character, the length of a byte array, 8 bytes for every
// other plain value.
export function estimateSize(value) {
  if (typeof value === 'string') return value.length * 2;
  if (value instanceof Uint8Array) return value.length;
  if (Array.isArray(value)) {
    let sum = 0;
    for (const item of value) sum += estimateSize(item);
    return sum;
  }
  if (value !== null && typeof value === 'object') {
    let sum = 0;
    for (const key of Object.keys(value)) sum += key.length * 2 + estimateSize(value[key]);
    return sum;
  }
  return 8;
}

function deepCopy(value) {
  return structuredClone(value);
}

// The outline simplification settings, which the traced loops depend on.
const OUTLINE_FIELDS = new Set(['k', 'denoise', 'smooth', 'minA', 'eps', 'tension']);

// Every field that changes the quantised picture is in the key (the mode
// too, through its preset), so a cached result is never another picture's.
function vectorKey(mode, image, values) {
  const picture = [];
  for (const entry of FIELDS.SPEC) {
    if (typeof entry.id === 'string' && (entry.vec || OUTLINE_FIELDS.has(entry.id))) {
      picture.push(entry.id, values[entry.id]);
    }
  }
  return JSON.stringify([mode, image.width, image.height, picture, image.rgba]);
}

function colourText(part) {
  if (typeof part.color === 'string') return part.color;
  if (typeof part.hex === 'string') return part.hex;
  return '#e8784c';
}

function entryOf(map, key) {
  return present(map) && present(key) && hasOwn(map, key) ? map[key] : undefined;
}

// Edit key, material role, colour index, colour and slot of one engine part.
export function colourPart(part, layers, mode, values) {
  const editKey = part.editKey ?? part.oid ?? part.name ?? 'Maker';
  let materialRole = part.materialRole ?? part.role ?? undefined;
  if (mode === 'clicky' && values.linkBody !== false && (materialRole === 'base' || materialRole === 'stem')) {
    materialRole = 'skirt';
  }
  const ci = part.ownCi ?? part.ci ?? part.layerIndex ?? 0;
  let color = layers.individual ? entryOf(layers.partColors, editKey) : undefined;
  color ??= entryOf(layers.roleColors, materialRole);
  color ??= colourText(part);
  let slot = layers.individual ? entryOf(layers.partSlots, editKey) : undefined;
  slot ??= entryOf(layers.roleSlots, materialRole);
  slot ??= entryOf(layers.slots, String(ci));
  slot ??= ci + 1;
  const coloured = { ...part, hex: color, color, editKey, layerIndex: ci, slot };
  coloured.art = Boolean(part.art);
  coloured.bevelable = Boolean(part.bevelable ?? part.boDuoc);
  if (present(materialRole)) coloured.materialRole = materialRole;
  else delete coloured.materialRole;
  return coloured;
}

// Every coloured part prints from a slot the printer has.
function checkPartSlots(parts, machine) {
  for (const part of parts) {
    if (!Number.isInteger(part.slot) || part.slot < 1 || part.slot > machine.slotCount) {
      fail('INVALID_FILAMENT_SLOT: ' + (part.ci ?? part.layerIndex ?? 0));
    }
  }
}

function displayName(part) {
  if (typeof part.name === 'string' && hasOwn(FIELDS.PARTNICE, part.name)) return FIELDS.PARTNICE[part.name];
  return part.name || part.role || 'Maker';
}

// `pieceKey` names a picture part for a height pinned to it (docs/maker-pinned-heights.md).
const RESULT_MEMBERS = ['role', 'editKey', 'layerIndex', 'art', 'bevelable', 'z0', 'z1', 'materialRole', 'slot', 'pieceKey'];

// Bound once: in the geometry host's sandbox a global name costs a slow
// lookup on every use.
const finite = Number.isFinite;

function resultPart(part) {
  const triangles = part.position;
  for (let i = 0; i < triangles.length; i++) {
    if (!finite(triangles[i])) fail('INVALID_TRIANGLE');
  }
  const out = { name: displayName(part), color: colourText(part), triangles };
  for (const name of RESULT_MEMBERS) {
    if (part[name] !== undefined && part[name] !== null) out[name] = part[name];
  }
  return out;
}

function measure(parts) {
  const low = [Infinity, Infinity, Infinity];
  const high = [-Infinity, -Infinity, -Infinity];
  for (const part of parts) {
    const t = part.triangles;
    for (let i = 0; i < t.length; i++) {
      const axis = i % 3;
      if (t[i] < low[axis]) low[axis] = t[i];
      if (t[i] > high[axis]) high[axis] = t[i];
    }
  }
  const extent = (axis) => (high[axis] >= low[axis] ? high[axis] - low[axis] : 0);
  return { rong: extent(0), cao: extent(1), day: extent(2) };
}

export function createHarness(engine) {
  let lastBuild = null;
  let vectorCache = null;

  function vectorise(request, image, values) {
    const key = vectorKey(request.mode, image, values);
    if (vectorCache !== null && vectorCache.key === key) return deepCopy(vectorCache.vector);
    const answer = callEngine(engine, { cmd: 'vectorize', request });
    if (!answer || answer.type !== 'vectorized') fail('EMPTY_IMAGE');
    const entry = { key, vector: deepCopy(answer) };
    vectorCache = estimateSize(entry) <= VECTOR_CACHE_LIMIT ? entry : null;
    return answer;
  }

  // The core refuses what only the program's own engine will build (a
  // later step): said in the user's words, naming the mode.
  function modelOf(request) {
    try {
      return callEngine(engine, { cmd: 'model', request });
    } catch (error) {
      if (error.message === 'MAKER_FEATURE_NOT_PORTED') {
        fail(notYet('tuỳ chọn này của chế độ "' + request.mode + '"'));
      }
      throw error;
    }
  }

  // The keychain's imported block, read by the engine and kept there for
  // the model.
  function loadMesh(request) {
    const bytes = checkMesh(request);
    let answer;
    try {
      answer = callEngine(engine, { cmd: 'loadmesh', name: request.mesh.name, buf: bytes });
    } catch (error) {
      fail(error && error.message ? error.message : 'INVALID_MAKER_MESH');
    }
    if (!answer || answer.type !== 'meshloaded') fail((answer && answer.message) || 'INVALID_MAKER_MESH');
    if (answer.tris > MAX_IMPORT_TRIANGLES) fail('TOO_MANY_IMPORT_TRIANGLES');
  }

  // The vector result of a request with its edits replayed and its colour
  // overrides applied, as the SVG export draws it.
  function editedVector(request, image, values, layers) {
    let vector = vectorise(request, image, values);
    if (Array.isArray(request.edits) && request.edits.length > 0) {
      const answer = callEngine(engine, { cmd: 'edits', request });
      if (answer && answer.type === 'vectorized') vector = answer;
      else if (answer && answer.ok === false && answer.message) fail(answer.message);
    }
    if (applyColourOverrides(layers.colors, vector.palette)) {
      const answer = callEngine(engine, { cmd: 'repost', palette: vector.palette });
      if (answer && answer.type === 'vectorized') vector = answer;
    }
    return deepCopy(vector);
  }

  // The core's build replays the edits and quantises the picture itself,
  // so the picture is vectorised here only when the edit checks need its
  // palette; the SVG export's vector result is made when first asked for.
  function build(request) {
    const image = checkImage(request);
    if (decodedLength(image.rgba) !== image.width * image.height * 4) fail('INVALID_IMAGE_LENGTH');
    const values = resolveValues(request.mode, request.values);
    const layers = checkLayers(request.layers);
    const machine = checkMachine(request.machine, layers);
    const hasEdits = Array.isArray(request.edits) && request.edits.length > 0;
    const editPalette = hasEdits && request.edits.length <= 100 ? vectorise(request, image, values).palette : [];
    checkEdits(request.edits, image, editPalette.length);
    if (present(request.mesh)) loadMesh(request);
    const model = modelOf(request);
    if (!model || model.type !== 'model' || !Array.isArray(model.parts) || model.parts.length === 0) {
      fail('EMPTY_GEOMETRY');
    }
    if (model.tris > MAX_TRIANGLES) fail('TOO_MANY_TRIANGLES');
    const header = model.header || {};
    const palette = Array.isArray(header.palette) ? header.palette : [];
    applyColourOverrides(layers.colors, palette);
    const parts = model.parts.map((part) => colourPart(part, layers, request.mode, values));
    checkPartSlots(parts, machine);
    const resultParts = parts.map(resultPart);
    const result = {
      parts: resultParts,
      warnings: [...[].concat(model.warn ?? []), ...[].concat(model.check?.warnings ?? [])].filter(
        (w) => typeof w === 'string' && w !== '',
      ),
      measurements: measure(resultParts),
      palette,
      preview: header.preview || { width: image.width, height: image.height, rgba: '' },
    };
    if (present(model.check)) result.check = model.check;
    if (present(request.assembly)) result.assembly = assembleSwitch(request.assembly, model.tuThe ?? null);
    let vector = null;
    lastBuild = {
      key: request._cacheKey,
      parts,
      get vector() {
        vector ??= editedVector(request, image, values, layers);
        return vector;
      },
      get background() {
        return typeof layers.bgSel === 'number' ? layers.bgSel : this.vector.bg;
      },
      slots: layers.slots || {},
      machine: machine.name,
      result,
    };
    return result;
  }

  // A build the native builder made: its parts come with the export (their
  // floats in the attached bytes PARTS_FLOATS, in part order), coloured and
  // given their filament slots as a build of this program gives them, so
  // the file is written without building the design again.
  function adoptBuild(request) {
    const build = request.build;
    const floats = globalThis.__kvt_font_bytes?.[PARTS_FLOATS];
    if (!build || typeof build !== 'object' || !Array.isArray(request.parts) || !(floats instanceof Uint8Array) || floats.length % 4 !== 0) {
      fail('INVALID_NATIVE_MAKER_PARTS');
    }
    const values = resolveValues(build.mode, build.values);
    const layers = checkLayers(build.layers);
    const machine = checkMachine(build.machine, layers);
    const all = new Float32Array(floats.buffer, floats.byteOffset, floats.length / 4);
    let at = 0;
    const parts = request.parts.map((part) => {
      const count = part.count;
      if (!Number.isInteger(count) || count <= 0 || count % 9 !== 0 || at + count > all.length) fail('INVALID_NATIVE_MAKER_PARTS');
      const position = all.subarray(at, at + count);
      at += count;
      return colourPart({ ...(part.meta ?? {}), name: part.name, color: part.color, role: part.role, position }, layers, build.mode, values);
    });
    if (at !== all.length) fail('INVALID_NATIVE_MAKER_PARTS');
    checkPartSlots(parts, machine);
    lastBuild = { key: request._cacheKey, parts, machine: machine.name, slots: layers.slots || {}, result: { parts: parts.map(resultPart) } };
  }

  return {
    async run(request) {
      if (request !== null && typeof request === 'object' && request.operation === 'export') {
        if (request.parts !== undefined) adoptBuild(request);
        return runExport(lastBuild, request);
      }
      try {
        await engine.prepare?.(request);
        return build(request);
      } finally {
        engine.release();
      }
    },
    get lastBuild() {
      return lastBuild;
    },
  };
}

export { fieldSpec };
