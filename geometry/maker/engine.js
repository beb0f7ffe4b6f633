// The geometry engine of the program: answers the harness's messages with
// the portable maker core, so that the program's parts are the native
// builder's parts by construction.
//
//   {cmd "vectorize", request}   -> {type "vectorized", palette, w, h, bg, layers}
//   {cmd "edits", request}       -> the same, with the request's edit list replayed
//   {cmd "repost", palette}      -> the current vector result with that palette
//   {cmd "model", request}       -> {type "model", parts, tris, warn, check, header}
//   {cmd "loadmesh"}             -> {type "error"}: meshes come with the program's own modes
// Failures of the core become {type "error", message}.
import { readBuildReply, readSnapshot, runCore } from './core.js';

// The members of a build request the core reads.
const CORE_MEMBERS = ['mode', 'values', 'image', 'edits', 'layers', 'mesh', 'text', 'assembly', 'machine'];

export function coreRequest(request) {
  const out = {};
  for (const name of CORE_MEMBERS) {
    if (request[name] !== undefined && request[name] !== null) out[name] = request[name];
  }
  return out;
}

function vectorized(result) {
  return { type: 'vectorized', ...result };
}

// `modes` maps a mode the program builds itself to its builder:
// (core, request) -> {header, parts}.
export function createEngine(core, modes = {}) {
  let current = null;
  const handlers = {
    vectorize(command) {
      const picture = { ...coreRequest(command.request), edits: [] };
      current = readSnapshot(runCore(core, 'snapshot', { request: picture }));
      return vectorized(current);
    },
    edits(command) {
      current = readSnapshot(runCore(core, 'snapshot', { request: coreRequest(command.request) }));
      return vectorized(current);
    },
    repost(command) {
      if (current === null) return { ok: false, message: 'EMPTY_IMAGE' };
      if (Array.isArray(command.palette)) current = { ...current, palette: command.palette };
      return vectorized(current);
    },
    model(command) {
      const own = Object.prototype.hasOwnProperty.call(modes, command.request.mode) ? modes[command.request.mode] : null;
      const reply = own
        ? own(core, command.request)
        : readBuildReply(runCore(core, 'build', { request: coreRequest(command.request) }));
      const tris = reply.parts.reduce((sum, part) => sum + part.position.length / 9, 0);
      return {
        type: 'model',
        parts: reply.parts,
        tris,
        warn: reply.header.warnings || [],
        check: reply.header.check ?? undefined,
        header: reply.header,
      };
    },
    loadmesh() {
      return { type: 'error', message: 'INVALID_MAKER_MESH' };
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
