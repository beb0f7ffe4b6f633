// The template check, the runtime file download, the adapter's rewriting
// and part collection, and the template 3MF.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { unzipSync } from 'fflate';
import { describe, expect, test, vi } from 'vitest';
import {
  Adapter,
  binaryStl,
  colourTable,
  DEPENDENCY_MISMATCH,
  MESH_INVALID,
  NO_GEOMETRY,
  PREVIEW_ONLY,
  PROGRAM_MISMATCH,
  PROGRAM_START_FAILED,
  COORDINATE_INVALID,
  rewriteDependency,
  rewriteProgram,
  templateResult,
} from './adapterCore';
import {
  buildKey,
  checkPlyformTemplate,
  COLOR_MAP_INVALID,
  colourKeys,
  CONFIG_OUTSIDE,
  keyColour,
  OUT_OF_LIMITS,
  PARAMETERS_INVALID,
  TEMPLATE_INVALID,
  VALUE_COUNT_INVALID,
  VALUE_INVALID,
} from './plyformTemplate';
import { NO_BODY, NOT_LOADED, ResourceFetcher, sha256Hex, TOO_LONG, WRONG_FILE, type ResourceCache } from './resourceFetch';
import { fixtureTemplate } from './runtimeFixture.test-util';
import { template3mfModel, writeTemplate3mf } from './template3mf';

type Doc = Record<string, any>;
const edit = (change: (d: Doc) => void) => {
  const d = fixtureTemplate() as Doc;
  change(d);
  return d;
};
const manyValues = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`v${i}`, i]));

describe('checkPlyformTemplate', () => {
  test('a good template is rebuilt with exactly its members', () => {
    const d = edit((x) => {
      x.extra = 1;
      x.parameters.colorMap = { part_color_1: '#112233' };
      x.parameters.values.part_color_1 = '#000000';
      x.parameters.defaultValues.part_color_1 = '#000000';
    });
    const checked = checkPlyformTemplate(d, 'maker');
    expect(Object.keys(checked)).toEqual(['schemaVersion', 'renderer', 'app', 'id', 'revision', 'name', 'parameters', 'templateConfig']);
    expect(checked.parameters.values).not.toBe(d.parameters.values);
    expect(checked.parameters.colorMap).toEqual({ part_color_1: '#112233' });
  });

  test.each<[string, (d: Doc) => void, string]>([
    ['not plyform', (d) => (d.renderer = 'scad'), TEMPLATE_INVALID],
    ['another app', (d) => (d.app = 'text'), TEMPLATE_INVALID],
    ['a bad id', (d) => (d.id = 'abc'), TEMPLATE_INVALID],
    ['a negative revision', (d) => (d.revision = -1), TEMPLATE_INVALID],
    ['a blank name', (d) => (d.name = '  '), TEMPLATE_INVALID],
    ['a 101-character name', (d) => (d.name = 'a'.repeat(101)), TEMPLATE_INVALID],
    ['an unknown kind', (d) => (d.parameters.kind = 'robot'), PARAMETERS_INVALID],
    ['an upper-case variant', (d) => (d.parameters.variant = 'Classic'), PARAMETERS_INVALID],
    ['151 values', (d) => (d.parameters.values = d.parameters.defaultValues = manyValues(151)), VALUE_COUNT_INVALID],
    ['defaults of another count', (d) => delete d.parameters.defaultValues.text, VALUE_COUNT_INVALID],
    ['a colorMap key not ending in digits', (d) => (d.parameters.colorMap = { part_color_a: '#112233' }), COLOR_MAP_INVALID],
    ['a colorMap key missing from the values', (d) => (d.parameters.colorMap = { part_color_9: '#112233' }), COLOR_MAP_INVALID],
    ['no colorMap', (d) => delete (d.parameters as { colorMap?: unknown }).colorMap, COLOR_MAP_INVALID],
    ['a colorMap colour of three digits', (d) => (d.parameters.values.part_color_1 = d.parameters.defaultValues.part_color_1 = '#000000', d.parameters.colorMap = { part_color_1: '#123' }), COLOR_MAP_INVALID],
    ['a 401-character text', (d) => (d.parameters.values.text = 'a'.repeat(401)), VALUE_INVALID],
    ['a value of another type than its default', (d) => (d.parameters.values.width = '20'), VALUE_INVALID],
    ['a number beyond 100000', (d) => (d.parameters.values.width = d.parameters.defaultValues.width = 100_001), VALUE_INVALID],
    ['a key that is not an identifier', (d) => (d.parameters.values['1x'] = 1, d.parameters.defaultValues['1x'] = 1, delete d.parameters.values.text, delete d.parameters.defaultValues.text), VALUE_INVALID],
    ['no configuration', (d) => delete d.templateConfig, CONFIG_OUTSIDE],
    ['a field outside the values', (d) => (d.templateConfig.groups[0].fields[0].path = 'name'), CONFIG_OUTSIDE],
    ['a select whose value is no option', (d) => (d.templateConfig.groups[0].fields[0] = { path: 'parameters.values.text', label: 'Chữ', type: 'select', options: [{ label: 'A', value: 'A' }] }), 'Danh sách lựa chọn không hợp lệ.'],
    ['a number outside its field', (d) => (d.parameters.values.width = 200), 'Giá trị ngoài giới hạn: parameters.values.width'],
  ])('refuses %s', (_, change, message) => {
    expect(() => checkPlyformTemplate(edit(change), 'maker')).toThrow(message);
  });

  test('long picture texts are allowed up to their own limits', () => {
    const withPhotos = (length: number) =>
      edit((d) => {
        d.parameters.values.photos = d.parameters.defaultValues.photos = 'a'.repeat(length);
      });
    expect(() => checkPlyformTemplate(withPhotos(1_400_000))).not.toThrow();
    expect(() => checkPlyformTemplate(withPhotos(1_400_001))).toThrow(VALUE_INVALID);
  });

  test('a text field limit is the field label message', () => {
    const d = edit((x) => (x.templateConfig.groups[0].fields[0].maxLength = undefined));
    d.parameters.values.text = 'a'.repeat(400);
    expect(() => checkPlyformTemplate(d)).not.toThrow();
    expect(OUT_OF_LIMITS).toBe('Thông số nằm ngoài giới hạn: ');
  });

  test('colour keys, key colours and the build key', () => {
    const values = { z_color: '#AABBCC', text: 'a', base_color: '#ffffff', width: 3, odd: '#12345' };
    expect(colourKeys(values)).toEqual(['base_color', 'z_color']);
    expect([keyColour(0), keyColour(1), keyColour(255)]).toEqual(['#010001', '#010002', '#010100']);
    expect(buildKey(values)).toBe(buildKey({ ...values, base_color: '#000000', z_color: '#010203' }));
    expect(buildKey(values)).not.toBe(buildKey({ ...values, width: 4 }));
  });
});

describe('runtime file download', () => {
  const bytes = new TextEncoder().encode('model program');
  const memoryCache = (initial?: Uint8Array) => {
    const store = new Map<string, Uint8Array>();
    if (initial) store.set('http://s/x', initial);
    const cache: ResourceCache = { match: async (url) => store.get(url), put: async (url, b) => void store.set(url, b) };
    return { store, cache };
  };
  // The body in chunks of 4 bytes, each made only when read.
  const reply = (body: Uint8Array, cancel = vi.fn()) => {
    let at = 0;
    const stream = new ReadableStream<Uint8Array>(
      {
        pull(controller) {
          if (at >= body.length) return controller.close();
          controller.enqueue(body.slice(at, at + 4));
          at += 4;
        },
        cancel,
      },
      { highWaterMark: 0 },
    );
    return { ok: true, status: 200, body: stream } as unknown as Response;
  };

  test('a cached copy of the right length but the wrong digest is fetched again and replaced', async () => {
    const digest = await sha256Hex(bytes);
    const wrong = new Uint8Array(bytes.length).fill(65);
    const { store, cache } = memoryCache(wrong);
    const fetcher = vi.fn(async () => reply(bytes));
    const got = await new ResourceFetcher({ fetch: fetcher as unknown as typeof fetch, cache: async () => cache }).fetch('http://s/x', digest, bytes.length);
    expect(new TextDecoder().decode(got)).toBe('model program');
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect(fetcher.mock.calls[0]).toEqual(['http://s/x', expect.objectContaining({ cache: 'no-store', credentials: 'omit' })]);
    expect(store.get('http://s/x')).toEqual(bytes);
    // a right copy is used as it is
    const again = vi.fn(async () => reply(bytes));
    await new ResourceFetcher({ fetch: again as unknown as typeof fetch, cache: async () => cache }).fetch('http://s/x', digest, bytes.length);
    expect(again).not.toHaveBeenCalled();
  });

  test('a download one byte longer than expected is cancelled', async () => {
    const cancel = vi.fn();
    const longer = new Uint8Array(bytes.length + 1);
    const fetcher = async () => reply(longer, cancel);
    const { store, cache } = memoryCache();
    await expect(new ResourceFetcher({ fetch: fetcher as typeof fetch, cache: async () => cache }).fetch('http://s/x', await sha256Hex(bytes), bytes.length)).rejects.toThrow(TOO_LONG);
    expect(cancel).toHaveBeenCalled();
    expect(store.size).toBe(0);
  });

  test.each<[string, () => Promise<Response>, string]>([
    ['a failed answer', async () => new Response('', { status: 404 }), NOT_LOADED],
    ['a network failure', async () => Promise.reject(new TypeError('offline')), NOT_LOADED],
    ['no body', async () => new Response(null), NO_BODY],
    ['a short file', async () => reply(bytes.subarray(1)), WRONG_FILE],
    ['another file of the same length', async () => reply(new Uint8Array(bytes.length)), WRONG_FILE],
  ])('%s fails, and the next call tries again', async (_, answer, message) => {
    const fetcher = vi.fn(answer);
    const resources = new ResourceFetcher({ fetch: fetcher as unknown as typeof fetch, cache: async () => null });
    const digest = await sha256Hex(bytes);
    await expect(resources.fetch('http://s/x', digest, bytes.length)).rejects.toThrow(message);
    fetcher.mockImplementation(async () => reply(bytes));
    await expect(resources.fetch('http://s/x', digest, bytes.length)).resolves.toEqual(bytes);
  });

  test('a download that does not answer in time fails', async () => {
    const hanging = (_: unknown, init?: RequestInit) =>
      new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
    const resources = new ResourceFetcher({ fetch: hanging as typeof fetch, cache: async () => null, timeoutMs: 50 });
    await expect(resources.fetch('http://s/x', await sha256Hex(bytes), bytes.length)).rejects.toThrow(NOT_LOADED);
  });

  test('one download is shared by concurrent calls', async () => {
    const fetcher = vi.fn(async () => reply(bytes));
    const resources = new ResourceFetcher({ fetch: fetcher as unknown as typeof fetch, cache: async () => null });
    const digest = await sha256Hex(bytes);
    await Promise.all([resources.fetch('http://s/x', digest, bytes.length), resources.fetch('http://s/x', digest, bytes.length)]);
    expect(fetcher).toHaveBeenCalledTimes(1);
  });
});

describe('adapter rewriting', () => {
  const dependency = 'const k = 1;\nfunction a() { return k; }\nexport { a as utf8, b as now, c as noop };\n';
  const program = 'import { utf8 as U, now as N, noop } from "./__vite-browser-external-gFy52w9N.js";\nconst w = "./manifold-BE4c7gO-.wasm"; const again = "./manifold-BE4c7gO-.wasm";';

  test('the module becomes an inline call and the wasm file the object address', () => {
    const out = rewriteProgram(program, dependency, 'blob:http://x/1');
    expect(out).toContain('const { utf8: U, now: N, noop } = (function () {\nconst k = 1;');
    expect(out).toContain('return { utf8: a, now: b, noop: c };');
    expect(out.match(/"blob:http:\/\/x\/1"/g)).toHaveLength(2);
    expect(out).not.toContain('import');
  });

  test.each<[string, string, string, string]>([
    ['a module without a closing export', program, 'export const a = 1;', DEPENDENCY_MISMATCH],
    ['a module exporting two names', program, 'export { a as utf8, b as now };', DEPENDENCY_MISMATCH],
    ['a program with a second import', `${program}\nimport x from "./other.js";`, dependency, PROGRAM_MISMATCH],
    ['a program with a dynamic import', `${program}\nconst m = await import("node:module");`, dependency, PROGRAM_MISMATCH],
    ['a program naming its wasm file another way', `${program}\nfetch('./manifold-BE4c7gO-.wasm');`, dependency, PROGRAM_MISMATCH],
  ])('%s is refused', (_, source, module, message) => {
    expect(() => rewriteProgram(source, module, 'blob:x')).toThrow(message);
  });

  test('import.meta and words like "important" are no imports', () => {
    expect(() => rewriteProgram(`${program}\nconst u = import.meta.url; const important = 1;`, dependency, 'blob:x')).not.toThrow();
    expect(() => rewriteProgram(program, `// helpers the program imports from here\n${dependency}`, 'blob:x')).not.toThrow();
    expect(rewriteDependency('export{a as utf8,b as now,c as noop}')).toBe('return { utf8: a, now: b, noop: c };\n');
  });
});

describe('adapter messages', () => {
  const source = 'import { utf8 as a, now as b, noop as c } from "./__vite-browser-external-gFy52w9N.js"; fetch("./manifold-BE4c7gO-.wasm");';
  const dependency = 'export { x as utf8, y as now, z as noop };';
  function adapterWithProgram() {
    const toPage: unknown[] = [];
    const toProgram: Record<string, any>[] = [];
    const program: { message?: (data: unknown) => void; error?: (message?: string) => void; text?: string; stopped?: boolean } = {};
    const adapter = new Adapter({
      post: (message) => toPage.push(message),
      objectUrl: () => 'blob:wasm',
      spawn(text, onMessage, onError) {
        Object.assign(program, { text, message: onMessage, error: onError });
        return { postMessage: (m) => toProgram.push(m as Record<string, any>), terminate: () => (program.stopped = true) };
      },
    });
    adapter.receive({ type: 'init', source, dependency, wasm: new Uint8Array(8) });
    return { adapter, toPage, toProgram, program };
  }
  const build = (requestId: string) => ({ type: 'build', requestId, params: { kind: 'poster', base_color: '#ffffff' }, values: { base_color: '#ffffff', part_color_1: '#000000' }, font: new Uint8Array(1), colorMap: { part_color_1: '#abcdef' } });

  test('builds before ready wait in order; a cancelled one is dropped; the program gets key colours', () => {
    const { adapter, toPage, toProgram, program } = adapterWithProgram();
    expect(program.text).toContain('"blob:wasm"');
    adapter.receive(build('a'));
    adapter.receive(build('b'));
    adapter.receive(build('c'));
    adapter.receive({ type: 'cancel', requestId: 'b' });
    expect(toProgram).toEqual([]);
    program.message!({ ready: true });
    expect(toPage).toEqual([{ ready: true }]);
    expect(toProgram.map((m) => m.requestId)).toEqual(['a', 'c']);
    expect(toProgram[0]).toMatchObject({ params: { kind: 'poster', base_color: '#010001', part_color_1: '#abcdef' }, draft: false, fontBytes: new Uint8Array(1) });
    // an answer of a cancelled request is dropped; errors are passed on
    adapter.receive({ type: 'cancel', requestId: 'c' });
    program.message!({ requestId: 'c', meshes: [], previewOnly: false });
    program.message!({ requestId: 'a', error: 'Chữ quá dài.' });
    expect(toPage.slice(1)).toEqual([{ requestId: 'a', error: 'Chữ quá dài.' }]);
  });

  test('an error of the program is fatal and stops it', () => {
    const { toPage, program } = adapterWithProgram();
    program.error!();
    expect(toPage).toEqual([{ fatal: PROGRAM_START_FAILED }]);
    expect(program.stopped).toBe(true);
  });
});

// A closed box, outward, with each face split along the same diagonal.
function box(x0: number, y0: number, z0: number, x1: number, y1: number, z1: number): Float32Array {
  const o: number[] = [];
  const quad = (a: number[], b: number[], c: number[], d: number[]) => o.push(...a, ...b, ...c, ...a, ...c, ...d);
  quad([x0, y0, z0], [x0, y1, z0], [x1, y1, z0], [x1, y0, z0]);
  quad([x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]);
  quad([x0, y0, z0], [x1, y0, z0], [x1, y0, z1], [x0, y0, z1]);
  quad([x0, y1, z0], [x0, y1, z1], [x1, y1, z1], [x1, y1, z0]);
  quad([x0, y0, z0], [x0, y0, z1], [x0, y1, z1], [x0, y1, z0]);
  quad([x1, y0, z0], [x1, y1, z0], [x1, y1, z1], [x1, y0, z1]);
  return new Float32Array(o);
}

describe('part collection', () => {
  const values = { base_color: '#ffffff', accent_color: '#d62828', text: 'a' };
  const table = colourTable(values, {});

  test('two faces back to back in one assembly leave the preview but stay in the STL', () => {
    const meshes = [{ name: 'Bảng', parts: [{ name: 'Đế', color: '#010002', positions: box(0, 0, 0, 10, 10, 2) }, { name: 'Chữ', color: '#010001', positions: box(10, 0, 0, 20, 10, 2) }] }];
    const result = templateResult(meshes, false, table);
    expect(result.printParts.map((p) => p.triangles.length / 9)).toEqual([12, 12]);
    expect(result.parts.map((p) => p.triangles.length / 9)).toEqual([10, 10]);
    expect(new DataView(result.bytes.buffer).getUint32(80, true)).toBe(24);
    expect(result.bytes.byteLength).toBe(84 + 24 * 50);
    // the same boxes as two meshes (two assemblies) keep every face
    const apart = templateResult(meshes[0].parts.map((part) => ({ ...part })), false, table);
    expect(apart.parts.map((p) => p.triangles.length / 9)).toEqual([12, 12]);
  });

  test('parts are named and coloured by their key, centred, and measured', () => {
    const meshes = [
      { name: 'Bảng', layoutOffset: [100, 0, 5], parts: [{ name: 'Đế', color: '#010002', positions: box(0, 0, 0, 10, 10, 2) }, { name: 'Viền', role: 'accent', positions: box(0, 0, 2, 4, 4, 3) }] },
      { name: 'Móc', color: '#123456', positions: box(0, 0, 0, 2, 2, 2), previewPositions: box(0, 0, 0, 1, 1, 1) },
    ];
    const result = templateResult(meshes, false, table);
    expect(result.printParts.map((p) => [p.assembly, p.name, p.color])).toEqual([
      ['mesh-0', 'base_color:Đế', '#ffffff'],
      ['mesh-0', 'accent_color:Viền', '#d62828'],
      ['mesh-1', 'Móc', '#123456'],
    ]);
    expect(result.measurements).toEqual({ rong: 110, cao: 10, day: 8 });
    const xs = result.printParts.flatMap((p) => Array.from(p.triangles).filter((_, i) => i % 3 === 0));
    expect([Math.min(...xs), Math.max(...xs)]).toEqual([-55, 55]);
    // the preview of the last mesh is its own, without the layout offset
    expect(result.parts[2].triangles.length).toBe(108);
  });

  test('a colour map colour is traced back to its key', () => {
    const mapped = colourTable({ part_color_1: '#000000', base_color: '#ffffff' }, { part_color_1: '#ABCDEF' });
    expect(mapped.sent).toEqual([['base_color', '#010001'], ['part_color_1', '#ABCDEF']]);
    const result = templateResult([{ name: 'A', color: '#abcdef', positions: box(0, 0, 0, 1, 1, 1) }], false, mapped);
    expect(result.printParts[0].name).toBe('part_color_1:A');
  });

  test.each<[string, unknown, unknown, string]>([
    ['preview only', [{ positions: box(0, 0, 0, 1, 1, 1) }], true, PREVIEW_ONLY],
    ['no meshes', [], false, NO_GEOMETRY],
    ['positions not in nines', [{ positions: new Float32Array(10) }], false, MESH_INVALID],
    ['a coordinate beyond 100000', [{ positions: box(0, 0, 0, 1, 1, 100_001) }], false, COORDINATE_INVALID],
    ['an offset that moves it out', [{ layoutOffset: [99_999.5, 0, 0], positions: box(0, 0, 0, 1, 1, 1) }], false, COORDINATE_INVALID],
    ['a NaN', [{ positions: new Float32Array(9).fill(NaN) }], false, COORDINATE_INVALID],
  ])('%s is refused', (_, meshes, previewOnly, message) => {
    expect(() => templateResult(meshes, previewOnly, table)).toThrow(message);
  });

  test('the STL normal is the unit cross product, or zero for a flat triangle', () => {
    const stl = binaryStl([{ triangles: new Float32Array([0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2]) }]);
    const view = new DataView(stl.buffer);
    expect([view.getFloat32(84, true), view.getFloat32(88, true), view.getFloat32(92, true)]).toEqual([0, 0, 1]);
    expect([view.getFloat32(134, true), view.getFloat32(138, true), view.getFloat32(142, true)]).toEqual([0, 0, 0]);
  });
});

describe('template 3MF', () => {
  const parts = [
    { assembly: 'mesh-0', name: 'base_color:Đế', color: '#62baa1', triangles: box(0, 0, 0, 1, 1, 1) },
    { assembly: 'mesh-0', name: 'accent_color:Chữ', color: '#8b5cf6', triangles: box(1, 0, 0, 2, 1, 1) },
    { name: 'Móc & "vòng"', color: '#123456', triangles: box(5, 5, 0, 6, 6, 1) },
  ];

  test('one material per part, shared vertices, one component object per assembly', () => {
    const model = template3mfModel(parts, 'Bảng <tên>', { base_color: '#00ff00' });
    expect(model).toContain('<model unit="millimeter" xml:lang="vi-VN"');
    expect(model).toContain('<metadata name="Title">Bảng &lt;tên&gt;</metadata>');
    expect(model).toContain('<metadata name="Designer">Plyform · nguồn được người dùng cấp phép</metadata>');
    expect(model.match(/<base [^>]*>/g)).toEqual([
      '<base name="base_color:Đế" displaycolor="#00FF00FF"/>',
      '<base name="accent_color:Chữ" displaycolor="#8B5CF6FF"/>',
      '<base name="Móc &amp; &quot;vòng&quot;" displaycolor="#123456FF"/>',
    ]);
    expect(model).toContain('<object id="3" type="model" name="accent_color:Chữ" pid="1" pindex="1">');
    expect(model.match(/<vertex /g)).toHaveLength(24);
    expect(model).toContain('<object id="5" type="model" name="mesh-0"><components><component objectid="2"/><component objectid="3"/></components></object>');
    expect(model).toContain('<build><item objectid="5"/><item objectid="4"/></build>');
  });

  test('the archive holds the three members', () => {
    const files = unzipSync(writeTemplate3mf(parts, 'A'));
    expect(Object.keys(files).sort()).toEqual(['3D/3dmodel.model', '[Content_Types].xml', '_rels/.rels']);
    expect(new TextDecoder().decode(files['_rels/.rels'])).toContain('Target="/3D/3dmodel.model"');
  });

  // lib3mf, as slicers read it (the reader is built beside the release build).
  const reader = process.env.BRELVO_CHECK_3MF ?? fileURLToPath(new URL('../../../build/release/tools/brelvo-check-3mf', import.meta.url));
  test.skipIf(!existsSync(reader))('lib3mf reads every part as a closed mesh', () => {
    const dir = mkdtempSync(join(tmpdir(), 'plyform-3mf-'));
    try {
      const file = join(dir, 'mau.3mf');
      writeFileSync(file, writeTemplate3mf(parts, 'Bảng tên', {}));
      const model = JSON.parse(execFileSync(reader, [file], { encoding: 'utf8' }));
      expect(model.meshes.map((m: { triangles: number; manifold: boolean }) => [m.triangles, m.manifold])).toEqual([
        [12, true],
        [12, true],
        [12, true],
      ]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
