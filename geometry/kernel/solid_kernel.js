// The solid kernel's table: Manifold solids and execution contexts under
// ids that the native client allocates, changed by a batch of operations
// and read by one query per request. Operations never answer; a step that
// the library refuses leaves a failed entry that carries a status, and
// every solid made from a failed entry fails the same way.
//
// Numbers arrive as JSON numbers, or as the strings "NaN", "Infinity" and
// "-Infinity" for values JSON cannot carry.

const NO_ERROR = 'NoError';

class Failed {
  constructor(status) {
    this.status = status;
  }
}

function number(value) {
  return typeof value === 'string' ? Number(value) : value;
}

function statusOfError(error) {
  if (error && typeof error.code === 'string') return error.code;
  return 'InvalidConstruction';
}

// Polygons travel as flat coordinate lists, one per contour.
function contours(flat) {
  const out = [];
  for (const list of flat) {
    const contour = [];
    for (let i = 0; i + 1 < list.length; i += 2) contour.push([number(list[i]), number(list[i + 1])]);
    if (contour.length >= 3) out.push(contour);
  }
  return out;
}

export function createSolidKernel(wasm) {
  const { Manifold, CrossSection } = wasm;
  const solids = new Map();
  const contexts = new Map();

  const emptySolid = () => Manifold.union([]);

  function solid(id) {
    const entry = solids.get(id);
    return entry === undefined ? new Failed('InvalidConstruction') : entry;
  }

  function failedAmong(...entries) {
    for (const entry of entries) if (entry instanceof Failed) return entry;
    return null;
  }

  function put(id, entry) {
    const old = solids.get(id);
    if (old !== undefined && !(old instanceof Failed)) old.delete();
    solids.set(id, entry);
  }

  // One step; a refusal of the library becomes a failed entry.
  function make(id, build, ...inputs) {
    const failed = failedAmong(...inputs);
    if (failed) return put(id, new Failed(failed.status));
    try {
      put(id, build(...inputs));
    } catch (error) {
      put(id, new Failed(statusOfError(error)));
    }
  }

  function extrude(polygons, height) {
    const list = contours(polygons);
    if (list.length === 0) return emptySolid();
    const section = CrossSection.ofPolygons(list, 'Positive');
    try {
      return section.extrude(number(height), 0, 0, [1, 1], false);
    } finally {
      section.delete();
    }
  }

  function batch(entries, kind) {
    if (entries.length === 0) return emptySolid();
    if (kind === 1) return Manifold.difference(entries);
    if (kind === 2) return Manifold.intersection(entries);
    return Manifold.union(entries);
  }

  // The hull of a solid whose evaluation fails is empty and keeps the status.
  function hull(entry) {
    const result = entry.hull();
    const status = entry.status();
    if (status !== NO_ERROR) {
      result.delete();
      return new Failed(status);
    }
    return result;
  }

  function bind(entry, context) {
    const fresh = entry.translate([0, 0, 0]);
    try {
      return fresh.withContext(context);
    } finally {
      fresh.delete();
    }
  }

  function drop(id) {
    const entry = solids.get(id);
    if (entry !== undefined) {
      if (!(entry instanceof Failed)) entry.delete();
      solids.delete(id);
      return;
    }
    const context = contexts.get(id);
    if (context !== undefined) {
      context.delete();
      contexts.delete(id);
    }
  }

  function apply(op) {
    switch (op.op) {
      case 'extrude':
        return make(op.id, () => extrude(op.polygons, op.height));
      case 'translate':
        return make(op.id, (m) => m.translate(op.v.map(number)), solid(op.of));
      case 'rotate':
        return make(op.id, (m) => m.rotate(op.v.map(number)), solid(op.of));
      case 'difference':
        return make(op.id, (a, b) => a.subtract(b), solid(op.a), solid(op.b));
      case 'batch': {
        const entries = op.of.map(solid);
        return make(op.id, (...list) => batch(list, op.kind), ...entries);
      }
      case 'hull':
        return make(op.id, hull, solid(op.of));
      case 'copy':
        return make(op.id, (m) => m.translate([0, 0, 0]), solid(op.of));
      case 'context':
        if (!contexts.has(op.id)) contexts.set(op.id, new wasm.ExecutionContext());
        return undefined;
      case 'cancel': {
        const context = contexts.get(op.ctx);
        if (context) context.cancel();
        return undefined;
      }
      case 'bind': {
        const context = contexts.get(op.ctx);
        if (!context) return put(op.id, new Failed('InvalidConstruction'));
        // A fresh node over the source, so that a cancelled evaluation of the
        // bound solid leaves the source and its other copies sound.
        return make(op.id, (m) => bind(m, context), solid(op.of));
      }
      case 'drop':
        return drop(op.id);
      default:
        throw new Error('solid kernel: unknown operation ' + String(op.op));
    }
  }

  function status(id) {
    const entry = solid(id);
    return entry instanceof Failed ? entry.status : entry.status();
  }

  // The mesh as one byte array: the 32-bit float vertex properties, then
  // the 32-bit triangle indices. The count comes first, so that a mesh over
  // the limit never leaves the library.
  function mesh(id, limit) {
    const entry = solid(id);
    const state = entry instanceof Failed ? entry.status : entry.status();
    if (state !== NO_ERROR) return { status: state };
    const triangles = entry.numTri();
    if (triangles > limit) return { status: state, triangles, refused: true };
    const out = entry.getMesh();
    const props = out.vertProperties;
    const tris = out.triVerts;
    const bytes = new Uint8Array(props.byteLength + tris.byteLength);
    bytes.set(new Uint8Array(props.buffer, props.byteOffset, props.byteLength), 0);
    bytes.set(new Uint8Array(tris.buffer, tris.byteOffset, tris.byteLength), props.byteLength);
    return { status: state, triangles, numProp: out.numProp, vertices: props.length / out.numProp, bytes };
  }

  function query(q) {
    if (q === null || q === undefined) return null;
    switch (q.q) {
      case 'status':
        return { status: status(q.id) };
      case 'mesh':
        return mesh(q.id, number(q.limit));
      case 'live':
        return { live: solids.size + contexts.size };
      default:
        throw new Error('solid kernel: unknown query ' + String(q.q));
    }
  }

  // One request: the operations in order, then the query.
  function run(request) {
    const begun = performance.now();
    for (const op of request.ops || []) apply(op);
    const answer = query(request.query);
    const work = performance.now() - begun;
    return answer === null || typeof answer !== 'object' ? { work } : { ...answer, work };
  }

  return { run, live: () => solids.size + contexts.size };
}
