// The portable maker core's WebAssembly module, started synchronously from
// its bytes (no fetch, no file access), and the readers of its replies:
// the "KVTM" build container and the "KVMS" snapshot.
import { readMaker } from '../../src/maker/wasm/maker_binding.mjs';

const decoder = new TextDecoder();

export function startCore(factory, wasmBytes) {
  let failure = null;
  // The glue fills in the object it is given: the exports and HEAPU8.
  const module = {
    instantiateWasm(imports, receive) {
      const instance = new WebAssembly.Instance(new WebAssembly.Module(wasmBytes), imports);
      receive(instance);
      return instance.exports;
    },
    print() {},
    printErr() {},
    onAbort(reason) {
      failure = reason;
    },
  };
  const ready = factory(module);
  // The factory's promise rejects when the start failed; handled here, so
  // that no rejection is left for the host to find later.
  if (ready && typeof ready.then === 'function') ready.then(undefined, () => {});
  if (failure !== null || typeof module._brelvo_maker_run !== 'function') {
    throw new Error('MAKER_CORE_UNAVAILABLE' + (failure !== null ? ': ' + failure : ''));
  }
  return module;
}

// One operation of the C interface, its answer read in place by `read`
// (readBuildReply, readSnapshot) before the module frees it; throws the
// core's failure text.
export function runCore(core, operation, call, read) {
  return readMaker(core, operation, JSON.stringify(call), ({ ok, bytes }) => {
    if (!ok) throw new Error(decoder.decode(bytes));
    return read(bytes);
  });
}

function view(bytes) {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

function tag(bytes, text) {
  for (let i = 0; i < 4; i++) if (bytes[i] !== text.charCodeAt(i)) return false;
  return true;
}

// {header, parts: [{...header part, position: flat coordinates}]}
export function readBuildReply(bytes) {
  if (bytes.length < 8 || !tag(bytes, 'KVTM')) throw new Error('INVALID_MAKER_PREVIEW');
  const data = view(bytes);
  const headerSize = data.getUint32(4, true);
  const header = JSON.parse(decoder.decode(bytes.subarray(8, 8 + headerSize)));
  let offset = (8 + headerSize + 3) & ~3;
  const counts = header.triangleCounts || [];
  const parts = (header.parts || []).map((part, index) => {
    // The counts are float counts, nine a triangle.
    const floats = counts[index];
    const position = new Array(floats);
    for (let i = 0; i < floats; i++) position[i] = data.getFloat32(offset + i * 4, true);
    offset += floats * 4;
    return { ...part, position };
  });
  return { header, parts };
}

function hex2(n) {
  return n.toString(16).padStart(2, '0');
}

// The vector result: size, palette, background and per colour the loops
// (outer contours and holes alike, each a flat x, y list).
export function readSnapshot(bytes) {
  if (bytes.length < 28 || !tag(bytes, 'KVMS')) throw new Error('INVALID_MAKER_SNAPSHOT');
  const data = view(bytes);
  const w = data.getUint32(8, true);
  const h = data.getUint32(12, true);
  const background = data.getUint16(16, true);
  const transparent = bytes[18] === 1;
  const paletteSize = data.getUint32(20, true);
  let offset = 24;
  const palette = [];
  for (let i = 0; i < paletteSize; i++) {
    const r = bytes[offset];
    const g = bytes[offset + 1];
    const b = bytes[offset + 2];
    const n = Number(data.getBigUint64(offset + 4, true));
    palette.push({ hex: '#' + hex2(r) + hex2(g) + hex2(b), r, g, b, n });
    offset += 12;
  }
  offset += w * h * 2;
  const readContour = () => {
    const count = data.getUint32(offset, true);
    offset += 4;
    const loop = new Array(count * 2);
    for (let i = 0; i < count * 2; i++) loop[i] = data.getFloat64(offset + i * 8, true);
    offset += count * 16;
    return loop;
  };
  const layers = [];
  for (let ci = 0; ci < paletteSize; ci++) {
    const polygons = data.getUint32(offset, true);
    offset += 4;
    const loops = [];
    for (let p = 0; p < polygons; p++) {
      loops.push(readContour());
      const holes = data.getUint32(offset, true);
      offset += 4;
      for (let k = 0; k < holes; k++) loops.push(readContour());
    }
    if (loops.length > 0) layers.push({ ci, loops });
  }
  const bg = transparent || background === 0xffff ? -1 : background;
  return { w, h, palette, bg, layers };
}
