// The timetable program's entry and caches: the Manifold module (started
// once from the bytes handed over as "__manifold.wasm"), the parsed fonts,
// the last board geometry (a build that changes only colours or the
// printer reuses it) and the last build, which an export writes as 3MF.
import { colourOf } from './colours.js';
import { createFontShelf } from './fonts.js';
import { arrangeParts, buildBoard, buildStickerSolids, layoutBoard, meshPart } from './board.js';
import { writeTimetable3MF } from './threemf.js';

const KEY_LIMIT = 8_388_608;
const CACHE_LIMIT = 33_554_432;
const FLOAT_LIMIT = 9_000_000;
const OBJECT_NAME = 'thoi-khoa-bieu';
const FONT_SETTINGS = [['ngay', 'font'], ['tieuDe', 'font'], ['monHoc', 'font'], ['khungTen', 'the', 'font'], ['nhanBuoi', 'font']];

function dig(value, path) {
  let at = value;
  for (const name of path) {
    if (at === null || typeof at !== 'object' || !Object.hasOwn(at, name)) return null;
    at = at[name];
  }
  return at === undefined ? null : at;
}

export function geometryKey(settings, stickers) {
  const masked = settings !== null && typeof settings === 'object' && !Array.isArray(settings) ? { ...settings } : settings;
  if (masked && typeof masked === 'object' && Object.hasOwn(masked, 'mau')) masked.mau = null;
  const text = JSON.stringify(['native', masked, stickers]);
  return text.length > KEY_LIMIT ? null : text;
}

function base64Floats(parts) {
  let total = 0;
  for (const p of parts) total += p.floats.length;
  const floats = new Float32Array(total);
  let at = 0;
  for (const p of parts) {
    floats.set(p.floats, at);
    at += p.floats.length;
  }
  const bytes = new Uint8Array(floats.buffer);
  const pieces = [];
  for (let i = 0; i < bytes.length; i += 8192) pieces.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
  return btoa(pieces.join(''));
}

function previewParts(arranged, machine) {
  const bed = machine === 'u1' ? 270 : 256;
  return arranged.map((part) => {
    const shift = ((part.plate || 1) - 1) * (bed + 20);
    const floats = new Float32Array(part.position);
    if (shift !== 0) for (let i = 0; i < floats.length; i += 3) floats[i] += shift;
    return { name: part.name, color: part.hex, floats };
  });
}

export function createTimetableEngine({ manifoldFactory, parseFont, fontList, fontTable, floatLimit = FLOAT_LIMIT }) {
  const shelf = createFontShelf(parseFont);
  let wasm = null;
  let geometry = null;
  let lastBuild = null;
  const table = () => (fontTable ? fontTable() : globalThis.__kvt_font_bytes);

  async function manifold() {
    if (wasm !== null) return wasm;
    const files = table();
    const bytes = files && Object.hasOwn(files, '__manifold.wasm') ? files['__manifold.wasm'] : null;
    if (!bytes || bytes.length === 0) throw new Error('MISSING_NATIVE_KERNEL');
    const module = await manifoldFactory({
      print() {},
      printErr() {},
      locateFile: (name) => name,
      instantiateWasm(imports, receive) {
        const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), imports);
        receive(instance);
        return instance.exports;
      },
    });
    module.setup();
    wasm = module;
    return wasm;
  }

  function lookUp(key, mau) {
    if (key === null || geometry === null || geometry.key !== key) return null;
    const parts = geometry.parts.map((part) => ({ ...part, mau: colourOf(part.ma, mau, part.mau) }));
    return { parts, warnings: geometry.warnings };
  }

  function store(key, parts, warnings) {
    geometry = null;
    if (key === null) return;
    let size = 2 * key.length;
    for (const p of parts) size += p.verts.byteLength + p.tris.byteLength;
    if (size <= CACHE_LIMIT) geometry = { key, parts, warnings };
  }

  async function buildGeometry(settings, layout, stickers) {
    const module = await manifold();
    const fonts = {};
    const files = table();
    for (const path of FONT_SETTINGS) {
      const key = dig(settings, path);
      if (typeof key === 'string' && Object.hasOwn(fonts, key)) continue;
      fonts[key] = shelf.resolve(key, fontList, files);
    }
    const owned = [];
    try {
      const stickerSolids = {};
      for (const placement of dig(settings, ['sticker', 'ds']) || []) {
        const code = placement.ma;
        if (Object.hasOwn(stickerSolids, code)) continue;
        const found = stickers && Object.hasOwn(stickers, code) ? stickers[code] : null;
        const list = Array.isArray(found) ? found : [];
        const solids = buildStickerSolids(module, list.map((p) => ({ mau: p.color, position: new Float32Array(p.triangles) })));
        owned.push(...solids.parts.map((p) => p.man), ...(solids.outline ? [solids.outline] : []));
        stickerSolids[code] = solids;
      }
      const board = buildBoard(module, settings, layout, fonts, stickerSolids, { theMon: true });
      for (const part of board.parts) if (!owned.includes(part.man)) owned.push(part.man);
      const meshed = board.parts.map((part) => meshPart(part));
      return { parts: meshed, warnings: board.warnings };
    } finally {
      for (const solid of owned) solid.delete();
    }
  }

  async function build(request) {
    const settings = request.settings;
    const machine = request.machine ?? 'bambu';
    const stickers = request.stickers ?? {};
    const key = geometryKey(settings, stickers);
    const layout = layoutBoard(settings);
    let geo = lookUp(key, dig(settings, ['mau']));
    if (geo === null) {
      geo = await buildGeometry(settings, layout, stickers);
      store(key, geo.parts, geo.warnings);
    }
    const arranged = arrangeParts(geo.parts, machine, OBJECT_NAME);
    const file = arranged.tep[0];
    const preview = previewParts(file.phan, machine);
    let floats = 0;
    for (const p of preview) floats += p.floats.length;
    if (floats > floatLimit) throw new Error('TOO_MANY_TRIANGLES');
    lastBuild = { key: request._cacheKey, machine, names: file.tenBan, parts: file.phan };
    return {
      previewHeader: {
        parts: preview.map((p) => ({ name: p.name, color: p.color })),
        triangleCounts: preview.map((p) => p.floats.length),
        plates: [],
        warnings: [...layout.canhBao, ...geo.warnings, ...arranged.canhBao],
        measurements: { rong: layout.W, cao: layout.H, day: dig(settings, ['bang', 'day']) },
      },
      previewData: base64Floats(preview),
    };
  }

  function exportBuild(request) {
    if (lastBuild === null || lastBuild.key !== request._cacheKey) throw new Error('STALE_NATIVE_TIMETABLE');
    const bytes = writeTimetable3MF(lastBuild.parts, { name: OBJECT_NAME, machine: lastBuild.machine, plates: lastBuild.names });
    return { bytes };
  }

  return {
    run(request) {
      if (request && request.operation === 'export') return Promise.resolve().then(() => exportBuild(request));
      return build(request);
    },
    // For tests: the arranged parts of the last build.
    get lastParts() {
      return lastBuild ? lastBuild.parts : null;
    },
  };
}
