// The geometry engine of the program: answers the harness's messages with
// the portable maker core, so that the program's parts are the native
// builder's parts by construction.
//
//   {cmd "vectorize", request}   -> {type "vectorized", palette, w, h, bg, layers}
//   {cmd "edits", request}       -> the same, with the request's edit list replayed
//   {cmd "repost", palette}      -> the current vector result with that palette
//   {cmd "model", request}       -> {type "model", parts, tris, warn, check, header}
//   {cmd "loadmesh", name, buf}  -> {type "meshloaded", tris}: the keychain's imported block
// The MX keycap, strap and charm-clicker modes and imported blocks add
// their solids to the core's parts (modes/, mesh_import.js). Failures become {type "error", message}.
import { encodeBase64 } from './base64.js';
import { readBuildReply, readSnapshot, runCore } from './core.js';
import { resolveValues } from './checks.js';
import { clickyModel } from './modes/clicky.js';
import { applyImport, readMeshFile } from './mesh_import.js';
import { loadSolids } from './solid.js';
import { PROGRAM_MODES } from './modes/index.js';

// The members of a build request the core reads; the imported mesh and
// the key-switch assembly are the program's own.
const CORE_MEMBERS = ['mode', 'values', 'image', 'edits', 'layers', 'text', 'machine'];

// The colour and slot choices per part and per role that the harness
// applies itself; the core knows only the per-colour members of `layers`.
const HARNESS_LAYER_MEMBERS = ['individual', 'partColors', 'roleColors', 'partSlots', 'roleSlots'];

export function coreRequest(request) {
  const out = {};
  for (const name of CORE_MEMBERS) {
    if (request[name] !== undefined && request[name] !== null) out[name] = request[name];
  }
  if (out.layers !== null && typeof out.layers === 'object' && HARNESS_LAYER_MEMBERS.some((m) => m in out.layers)) {
    out.layers = { ...out.layers };
    for (const name of HARNESS_LAYER_MEMBERS) delete out.layers[name];
  }
  return out;
}

// The font the core draws a text option with, when the request sent it.
export function coreFonts(request) {
  const text = request.text;
  const fonts = globalThis.__kvt_font_bytes;
  if (!text || typeof text.font !== 'string' || !fonts) return undefined;
  if (!Object.prototype.hasOwnProperty.call(fonts, text.font)) return undefined;
  return [{ name: text.font, bytes: encodeBase64(fonts[text.font]) }];
}

// The core's "model" call for a request, with the font its text is drawn
// with; a text whose font was not sent cannot be drawn here.
export function coreModelCall(request) {
  const call = { request: coreRequest(request) };
  const fonts = coreFonts(request);
  if (fonts) call.fonts = fonts;
  else if (asksForLetters(request.text)) {
    throw new Error(typeof request.text.font === 'string' ? 'UNSUPPORTED_FONT' : 'INVALID_MAKER_TEXT');
  }
  return call;
}

// A text option with a character other than white space in `s`.
function asksForLetters(text) {
  return text !== null && typeof text === 'object' && typeof text.s === 'string' && text.s.trim() !== '';
}

function vectorized(result) {
  return { type: 'vectorized', ...result };
}

// The import options of a keychain build (null when nothing is imported).
function importOptions(request, imported, palette) {
  if (request.mode !== 'keychain' || imported === null) return null;
  const v = resolveValues(request.mode, request.values);
  if (!v.impOn) return null;
  const base = request.layers?.baseColor ?? null;
  const entry = typeof base === 'number' ? palette[base] : palette[0];
  return {
    op: v.impOp,
    scale: (v.impScale || 100) / 100,
    x: v.impX,
    y: v.impY,
    z: v.impZ,
    rx: v.impRX,
    ry: v.impRY,
    rz: v.impRZ,
    vox: v.impVox,
    hex: entry && typeof entry.hex === 'string' ? entry.hex : '#cccccc',
    ci: typeof base === 'number' ? base : 0,
  };
}

function modelAnswer(reply, parts, tuThe) {
  const tris = parts.reduce((sum, part) => sum + part.position.length / 9, 0);
  return {
    type: 'model',
    parts,
    tris,
    warn: reply.header.warnings || [],
    check: reply.header.check ?? undefined,
    header: reply.header,
    tuThe: tuThe ?? undefined,
  };
}

// `options.manifoldWasm`: the solid kernel's module bytes, when bundled.
export function createEngine(core, options = {}) {
  let current = null;
  let imported = null;
  const handlers = {
    vectorize(command) {
      const picture = { ...coreRequest(command.request), edits: [] };
      current = runCore(core, 'snapshot', { request: picture }, readSnapshot);
      return vectorized(current);
    },
    edits(command) {
      current = runCore(core, 'snapshot', { request: coreRequest(command.request) }, readSnapshot);
      return vectorized(current);
    },
    repost(command) {
      if (current === null) return { ok: false, message: 'EMPTY_IMAGE' };
      if (Array.isArray(command.palette)) current = { ...current, palette: command.palette };
      return vectorized(current);
    },
    model(command) {
      if (command.request.mode === 'clicky') return clickyModel(core, command.request, modelAnswer);
      if (Object.prototype.hasOwnProperty.call(PROGRAM_MODES, command.request.mode)) {
        const reply = PROGRAM_MODES[command.request.mode](core, command.request);
        return modelAnswer(reply, reply.parts);
      }
      // "model" is the core's build without the native gate: the options
      // the native road hands to the program are built here.
      const reply = runCore(core, 'model', coreModelCall(command.request), readBuildReply);
      const imp = importOptions(command.request, imported, reply.header.palette || []);
      return modelAnswer(reply, imp === null ? reply.parts : applyImport(reply.parts, imported, imp));
    },
    loadmesh(command) {
      imported = readMeshFile(command.name, command.buf);
      return { type: 'meshloaded', tris: imported.length / 9 };
    },
  };
  return {
    // One synchronous call; the answers it posts, in order.
    post(command) {
      const handler = Object.prototype.hasOwnProperty.call(handlers, command.cmd)
        ? handlers[command.cmd]
        : null;
      if (handler === null) return [{ type: 'error', message: 'UNKNOWN_ENGINE_COMMAND' }];
      try {
        return [handler(command)];
      } catch (error) {
        return [{ type: 'error', message: error && error.message ? error.message : String(error) }];
      }
    },
    // Drops the working state after a build.
    release() {
      current = null;
      imported = null;
    },
    // Starts the solid kernel before a build that needs it.
    async prepare(request) {
      const needsSolids =
        request !== null &&
        typeof request === 'object' &&
        (request.mode === 'clicky' ||
          Object.prototype.hasOwnProperty.call(PROGRAM_MODES, request.mode) ||
          (request.mesh !== undefined && request.mesh !== null));
      if (needsSolids) await loadSolids(options.manifoldWasm);
    },
  };
}

// The harness's engine call: the last answer, or the text of an "error" one.
export function callEngine(engine, command) {
  const queue = engine.post(command);
  for (const message of queue) {
    if (message && message.type === 'error') throw new Error(message.message);
  }
  return queue.length > 0 ? queue[queue.length - 1] : undefined;
}
