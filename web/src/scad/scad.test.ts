import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { afterEach, describe, expect, test, vi } from 'vitest';
// @ts-expect-error the pack builder is a plain Node.js script
import { scadTemplates } from '../../../tools/template_packs/make-packs.mjs';
import { checkTemplateDocument, openTemplateCopy } from '../gallery/templateDocument';
import { buildScad, BUILD_TIMED_OUT, type WorkerLike } from './scadBuild';
import { ScadResultCache } from './ScadEditor';
import { offTo3mf, readColoured3mf, readScadStl, recolour3mf, binaryStl, type ScadMeshResult } from './scadMesh';
import { fetchRuntimeFile, RUNTIME_CACHE, RUNTIME_NOT_LOADED, RUNTIME_TOO_LARGE, RUNTIME_WRONG, sha256Hex } from './scadRuntime';
import { buildKeyOf, checkScadTemplate, colourKeysOf, colourList, keyColour } from './scadTemplate';

const ID = '0b7d2c1e-5a4f-4c3b-9e2d-1f0a9b8c7d6e';

function template(overrides: Record<string, unknown> = {}, scad: Record<string, unknown> = {}) {
  const values = { ten: 'An', rong: 40, mau: '#112233' };
  return {
    schemaVersion: 1,
    renderer: 'scad',
    app: 'maker',
    id: ID,
    revision: 0,
    name: 'Bảng tên',
    scad: { version: 1, source: 'cube(rong);', values, defaultValues: { ...values }, files: {}, ...scad },
    templateConfig: { version: 1, groups: [{ label: 'Nội dung', fields: [{ path: 'scad.values.rong', label: 'Rộng', type: 'number', min: 10, max: 100 }] }] },
    ...overrides,
  };
}

const big = (length: number) => 'A'.repeat(length);

describe('SCAD template check', () => {
  test.each([
    ['values without a configuration', template({ templateConfig: undefined }), 'Mẫu cần bộ cấu hình thông số.'],
    ['a renderer other than scad', template({ renderer: 'plyform' }), 'Mẫu SCAD không hợp lệ.'],
    ['an app outside the five', template({ app: 'labels' }), 'Mẫu SCAD không hợp lệ.'],
    ['an id that is no UUID', template({ id: 'x' }), 'Mẫu SCAD không hợp lệ.'],
    ['a name of 101 characters', template({ name: 'a'.repeat(101) }), 'Mẫu SCAD không hợp lệ.'],
    ['a blank program', template({}, { source: '  ' }), 'Nguồn SCAD không hợp lệ.'],
    ['a program over 2,000,000 characters', template({}, { source: big(2_000_001) }), 'Nguồn SCAD không hợp lệ.'],
    ['a version 2 program', template({}, { version: 2 }), 'Nguồn SCAD không hợp lệ.'],
    ['defaults with a key fewer', template({}, { defaultValues: { ten: 'An', rong: 40 } }), 'Thông số SCAD không hợp lệ.'],
    ['151 values', template({ templateConfig: undefined }, { values: Object.fromEntries(Array.from({ length: 151 }, (_, i) => [`v${i}`, i])), defaultValues: Object.fromEntries(Array.from({ length: 151 }, (_, i) => [`v${i}`, i])) }), 'Thông số SCAD không hợp lệ.'],
    ['a value of another type than its default', template({}, { defaultValues: { ten: 'An', rong: '40', mau: '#112233' } }), 'Giá trị SCAD không hợp lệ.'],
    ['a number beyond 100,000', template({}, { values: { ten: 'An', rong: 100_001, mau: '#112233' } }), 'Giá trị SCAD không hợp lệ.'],
    ['a text of 401 characters', template({}, { values: { ten: 'a'.repeat(401), rong: 40, mau: '#112233' } }), 'Giá trị SCAD không hợp lệ.'],
    ['a key that is no identifier', template({}, { values: { '1ten': 'An', rong: 40, mau: '#112233' }, defaultValues: { '1ten': 'An', rong: 40, mau: '#112233' } }), 'Giá trị SCAD không hợp lệ.'],
    ['a file path with a ".." segment', template({}, { files: { 'lib/../../etc/x.scad': 'AAAA' } }), 'Tài nguyên SCAD không hợp lệ.'],
    ['a file path beginning with "/"', template({}, { files: { '/lib/x.scad': 'AAAA' } }), 'Tài nguyên SCAD không hợp lệ.'],
    ['a file of another extension', template({}, { files: { 'lib/x.js': 'AAAA' } }), 'Tài nguyên SCAD không hợp lệ.'],
    ['a reserved file name', template({}, { files: { 'con.scad': 'AAAA' } }), 'Tài nguyên SCAD không hợp lệ.'],
    ['a file path of 181 characters', template({}, { files: { [`${'a'.repeat(177)}.svg`]: 'AAAA' } }), 'Tài nguyên SCAD không hợp lệ.'],
    ['content that is not Base64', template({}, { files: { 'a.scad': 'a b!' } }), 'Tài nguyên SCAD không hợp lệ.'],
    ['101 files', template({}, { files: Object.fromEntries(Array.from({ length: 101 }, (_, i) => [`f${i}.scad`, 'AAAA'])) }), 'Tài nguyên SCAD không hợp lệ.'],
    ['a source 3MF that is not a ZIP', template({}, { source3mf: 'AAAA' }), 'File 3MF hoặc gói SCAD vượt giới hạn.'],
    ['a source 3MF over 24,000,000 characters', template({}, { source3mf: `UEsDB${big(24_000_000)}` }), 'File 3MF hoặc gói SCAD vượt giới hạn.'],
    ['a package over 28,000,000 characters', template({}, { source: big(1_999_000), files: { 'a.stl': big(4_000_000) }, source3mf: `UEsDB${big(22_001_000)}` }), 'File 3MF hoặc gói SCAD vượt giới hạn.'],
    ['a configuration field outside the values', template({ templateConfig: { version: 1, groups: [{ label: 'N', fields: [{ path: 'scad.source', label: 'Mã', type: 'text' }] }] } }), 'Cấu hình chỉ được chỉnh thông số SCAD.'],
    ['a configured number outside its limits', template({}, { values: { ten: 'An', rong: 5, mau: '#112233' } }), 'Giá trị ngoài giới hạn: scad.values.rong'],
  ])('refuses %s', (_case, document, message) => {
    expect(() => checkScadTemplate(document)).toThrow(message);
  });

  test('a template of another app than expected is refused', () => {
    expect(() => checkScadTemplate(template({ app: 'text' }), 'maker')).toThrow('Mẫu SCAD không hợp lệ.');
  });

  test('the checked copy keeps exactly its members, files and 3MF included', () => {
    const raw = template({ extra: 1 }, { files: { 'lib/Chữ 1.ttf': 'AAAA', 'logo.SVG': '' }, source3mf: 'UEsDBAAA' });
    const checked = checkScadTemplate(raw, 'maker');
    expect(Object.keys(checked)).toEqual(['schemaVersion', 'renderer', 'app', 'id', 'revision', 'name', 'scad', 'templateConfig']);
    expect(checked.scad.files).toEqual({ 'lib/Chữ 1.ttf': 'AAAA', 'logo.SVG': '' });
    expect(checked.scad.source3mf).toBe('UEsDBAAA');
    checked.scad.values.rong = 50;
    expect(raw.scad.values.rong).toBe(40);
  });

  test('a fixed shape needs no configuration', () => {
    expect(checkScadTemplate(template({ templateConfig: undefined }, { values: {}, defaultValues: {} })).templateConfig).toBeUndefined();
  });

  test('the template library checks SCAD templates of the five apps and opens them as new designs', () => {
    for (const app of ['maker', 'text', 'keycap', 'charm', 'timetable']) {
      expect(checkTemplateDocument(app, template({ app })).renderer).toBe('scad');
    }
    expect(() => checkTemplateDocument('labels', template())).toThrow('Mẫu không thuộc ứng dụng này');
    expect(() => checkTemplateDocument('text', template())).toThrow('Mẫu SCAD không hợp lệ.');
    const copy = openTemplateCopy({ app: 'maker', document: { ...template(), revision: 7 } });
    expect(copy.id).not.toBe(ID);
    expect(copy.revision).toBe(0);
  });

  test('the system SCAD templates pass', () => {
    for (const entry of scadTemplates() as { document: unknown }[]) expect(checkScadTemplate(entry.document, 'maker').renderer).toBe('scad');
  });
});

describe('colour keys', () => {
  test('keys with a colour value, sorted, get #010001, #010002, …', () => {
    const defaults = { z: '#ffffff', a: '#000000', name: 'x', m: '#12345' };
    expect(colourKeysOf(defaults)).toEqual(['a', 'z']);
    expect([keyColour(0), keyColour(1), keyColour(255)]).toEqual(['#010001', '#010002', '#010100']);
    expect(colourList({ z: '#abcdef', a: 'none' }, ['a', 'z'])).toEqual([{ key: 'z', colour: '#010002' }]);
  });

  test('the build key leaves the colour keys out', () => {
    expect(buildKeyOf({ a: '#000000', n: 1 }, ['a'])).toBe(buildKeyOf({ a: '#ffffff', n: 1 }, ['a']));
    expect(buildKeyOf({ a: '#000000', n: 1 }, ['a'])).not.toBe(buildKeyOf({ a: '#000000', n: 2 }, ['a']));
  });
});

// ---- 3MF and STL -------------------------------------------------------------------

const COLOURS = [
  { key: 'mau_chu', colour: '#010001' },
  { key: 'mau_nen', colour: '#010002' },
];

function model({ materials = '<base displaycolor="#010001FF"/><base displaycolor="#010002FF"/><base displaycolor="#F9D72CFF"/>', objects = 1, triangles = '', extra = '', vertices = '' } = {}) {
  const cube = vertices || '<vertex x="0" y="0" z="1"/><vertex x="10" y="0" z="1"/><vertex x="0" y="20" z="1"/><vertex x="10" y="20" z="5"/>';
  const tris = triangles || '<triangle v1="0" v2="1" v3="2" p1="0"/><triangle v1="1" v2="3" v3="2" p1="1"/><triangle v1="0" v2="3" v3="1" p1="2"/><triangle v1="0" v2="2" v3="3" pid="1" p1="0"/>';
  const object = `<object id="2" type="model" pid="1" pindex="0"><mesh><vertices>${cube}</vertices><triangles>${tris}</triangles></mesh></object>`;
  return `<?xml version="1.0"?>${extra}<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources><basematerials id="1">${materials}</basematerials>${object.repeat(objects)}</resources><build><item objectid="2"/></build></model>`;
}

function pack(text: string, more: Record<string, string> = {}) {
  return zipSync({ '[Content_Types].xml': strToU8('<Types/>'), '3D/3dmodel.model': strToU8(text), ...Object.fromEntries(Object.entries(more).map(([k, v]) => [k, strToU8(v)])) });
}

describe('reading the coloured 3MF', () => {
  test('triangles go to the part of their key colour; the rest to "Mẫu SCAD"', () => {
    const result = readColoured3mf(pack(model()), { mau_chu: '#FFFFFF', mau_nen: '#2f6fb0' }, COLOURS);
    expect(result.parts.map((part) => [part.name, part.color, part.triangles.length / 9])).toEqual([
      ['mau_chu', '#ffffff', 2],
      ['mau_nen', '#2f6fb0', 1],
      ['Mẫu SCAD', '#f9d72c', 1],
    ]);
    // Centred in x and y, standing on its lowest point.
    expect([...result.parts[0].triangles.slice(0, 3)]).toEqual([-5, -10, 0]);
    expect(result.measurements).toEqual({ rong: 10, cao: 20, day: 4 });
    expect(new DataView(result.bytes.buffer).getUint32(80, true)).toBe(4);
    expect(result.raw3mf).toBeDefined();
  });

  test.each([
    ['two model members', pack(model(), { '3D/other.model': model() }), 'Mẫu SCAD phải có một mô hình 3MF.'],
    ['no model member', zipSync({ 'a.txt': strToU8('x') }), 'Mẫu SCAD phải có một mô hình 3MF.'],
    ['a DOCTYPE', pack(model({ extra: '<!DOCTYPE model [<!ENTITY x "y">]>' })), 'XML không hỗ trợ.'],
    ['two objects', pack(model({ objects: 2 })), 'Mô hình SCAD không hợp lệ.'],
    ['a vertex index past the list', pack(model({ triangles: '<triangle v1="0" v2="1" v3="4" p1="0"/>' })), 'Chỉ mục tam giác không hợp lệ.'],
    ['a negative vertex index', pack(model({ triangles: '<triangle v1="-1" v2="1" v3="2" p1="0"/>' })), 'Chỉ mục tam giác không hợp lệ.'],
    ['a colour index past the group', pack(model({ triangles: '<triangle v1="0" v2="1" v3="2" p1="9"/>' })), 'Màu tam giác không hợp lệ.'],
    ['a colour that is no colour', pack(model({ materials: '<base displaycolor="red"/>' })), 'Màu tam giác không hợp lệ.'],
    ['a coordinate beyond 100,000', pack(model({ vertices: '<vertex x="0" y="0" z="0"/><vertex x="100001" y="0" z="0"/><vertex x="0" y="1" z="0"/><vertex x="1" y="1" z="1"/>' })), 'Tọa độ SCAD không hợp lệ.'],
    ['no triangle', pack(model({ triangles: '<triangle/>'.slice(0, 0) + ' ' })), 'Lưới SCAD trống.'],
  ])('refuses %s', (_case, bytes, message) => {
    expect(() => readColoured3mf(bytes, {}, COLOURS)).toThrow(message);
  });

  test('a package that claims more than 64 MiB unpacked is refused', () => {
    const bytes = pack(model(), { 'filler.bin': '\0'.repeat(67_108_865) });
    expect(() => readColoured3mf(bytes, {}, COLOURS)).toThrow('Mẫu 3MF vượt giới hạn.');
  });

  test('a base without a display colour reads as #62baa1', () => {
    const result = readColoured3mf(pack(model({ materials: '<base name="x"/>', triangles: '<triangle v1="0" v2="1" v3="2"/>' })), {}, COLOURS);
    expect(result.parts).toMatchObject([{ name: 'Mẫu SCAD', color: '#62baa1' }]);
  });
});

describe('recolouring a 3MF', () => {
  test('key colours take the design colours in upper case; other colours and members stay', () => {
    const bytes = recolour3mf(pack(model(), { 'Metadata/x.txt': 'keep' }), { mau_chu: '#abcdef', mau_nen: 'none' }, COLOURS);
    const files = unzipSync(bytes);
    const text = strFromU8(files['3D/3dmodel.model']);
    expect([...text.matchAll(/displaycolor="([^"]*)"/g)].map((m) => m[1])).toEqual(['#ABCDEFFF', '#010002FF', '#F9D72CFF']);
    expect(strFromU8(files['Metadata/x.txt'])).toBe('keep');
  });
});

describe('the OFF output as a 3MF', () => {
  test('face colours become bases and polygons become triangles', () => {
    const off = 'OFF 4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3 1 0 1\n3 0 2 1 249 215 44\n';
    const result = readColoured3mf(offTo3mf(off), { a: '#ff0000' }, [{ key: 'a', colour: '#010001' }]);
    expect(result.parts.map((part) => [part.name, part.color, part.triangles.length / 9])).toEqual([
      ['a', '#ff0000', 2],
      ['Mẫu SCAD', '#f9d72c', 1],
    ]);
  });

  test('a face past the vertex list is refused', () => {
    expect(() => offTo3mf('OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n')).toThrow('Mô hình SCAD không hợp lệ.');
  });
});

describe('reading the STL', () => {
  const triangle = { triangles: new Float32Array([0, 0, 2, 10, 0, 2, 0, 20, 5]) };

  test('binary and ASCII STL read into one centred part', () => {
    const binary = readScadStl(binaryStl([triangle, triangle]));
    expect(binary.parts).toHaveLength(1);
    expect(binary.parts[0]).toMatchObject({ name: 'Mẫu SCAD', color: '#62baa1' });
    expect([...binary.parts[0].triangles.slice(0, 3)]).toEqual([-5, -10, 0]);
    const ascii = `solid x\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 2\n   vertex 10 0 2\n   vertex 0 20 5\n  endloop\n endfacet\nendsolid x\n`;
    expect(readScadStl(strToU8(ascii)).measurements).toEqual({ rong: 10, cao: 20, day: 3 });
  });

  test.each([
    ['a file under 100 bytes', new Uint8Array(99), 'Lưới SCAD trống hoặc quá lớn.'],
    ['a file over 32 MiB', new Uint8Array(33_554_433), 'Lưới SCAD trống hoặc quá lớn.'],
    ['an ASCII STL without vertices', strToU8(`solid x\n${' '.repeat(120)}\nendsolid x\n`), 'Lưới SCAD không hợp lệ.'],
    ['an ASCII STL with a broken triangle', strToU8(`solid x\n vertex 0 0 0\n vertex 1 0 0\n${' '.repeat(80)}endsolid\n`), 'Lưới SCAD không hợp lệ.'],
    ['a coordinate of 100,000', binaryStl([{ triangles: new Float32Array([0, 0, 0, 100_000, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0]) }]), 'Lưới SCAD không hợp lệ.'],
    ['a text that is no STL', strToU8('x'.repeat(200)), 'Lưới SCAD không hợp lệ.'],
  ])('refuses %s', (_case, bytes, message) => {
    expect(() => readScadStl(bytes)).toThrow(message);
  });
});

// ---- Runtime download ----------------------------------------------------------------

class MemoryCache {
  entries = new Map<string, Uint8Array>();
  async match(url: string) {
    const bytes = this.entries.get(url);
    return bytes ? new Response(bytes as BodyInit) : undefined;
  }
  async put(url: string, response: Response) {
    this.entries.set(url, new Uint8Array(await response.arrayBuffer()));
  }
}

describe('runtime download', () => {
  const body = new TextEncoder().encode('runtime bytes');
  let cache: MemoryCache;

  afterEach(() => vi.unstubAllGlobals());

  async function setUp(reply: () => Response) {
    cache = new MemoryCache();
    const fetcher = vi.fn(async () => reply());
    vi.stubGlobal('caches', { open: vi.fn(async (name: string) => (name === RUNTIME_CACHE ? cache : null)) });
    vi.stubGlobal('fetch', fetcher);
    return { fetcher, file: { name: 'scad-font.ttf', cap: body.length, sha256: await sha256Hex(body) } };
  }

  test('a download is checked, stored and then read from the cache store', async () => {
    const { fetcher, file } = await setUp(() => new Response(body as BodyInit));
    expect(await fetchRuntimeFile(file, 'http://service')).toEqual(body);
    expect(fetcher).toHaveBeenCalledWith('http://service/template-runtime/scad-font.ttf', expect.objectContaining({ credentials: 'omit', cache: 'no-store' }));
    expect(await fetchRuntimeFile(file, 'http://service')).toEqual(body);
    expect(fetcher).toHaveBeenCalledTimes(1);
  });

  test('a cached copy with a wrong digest is fetched again', async () => {
    const { fetcher, file } = await setUp(() => new Response(body as BodyInit));
    cache.entries.set('http://service/template-runtime/scad-font.ttf', new TextEncoder().encode('runtime bytez'));
    expect(await fetchRuntimeFile(file, 'http://service')).toEqual(body);
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect(cache.entries.get('http://service/template-runtime/scad-font.ttf')).toEqual(body);
  });

  test.each([
    ['a failed answer', () => new Response('no', { status: 404 }), RUNTIME_NOT_LOADED],
    ['a download one byte over the cap', () => new Response(new Uint8Array([...body, 1]) as BodyInit), RUNTIME_TOO_LARGE],
    ['a download with another digest', () => new Response(new TextEncoder().encode('runtime bytez') as BodyInit), RUNTIME_WRONG],
  ])('refuses %s and stores nothing', async (_case, reply, message) => {
    const { file } = await setUp(reply);
    await expect(fetchRuntimeFile(file, 'http://service')).rejects.toThrow(message);
    expect(cache.entries.size).toBe(0);
  });
});

// ---- Build SCAD (page side) ---------------------------------------------------------

class FakeWorker implements WorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  posted: unknown[] = [];
  terminated = false;
  postMessage(message: unknown) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answer(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

describe('build SCAD', () => {
  const runtime = async () => ({ wasm: new Uint8Array([0, 97, 115, 109]), font: new Uint8Array([1]) });

  test('one worker per build gets the program, the values and the colour keys, and is terminated on its answer', async () => {
    const workers: FakeWorker[] = [];
    const startWorker = () => {
      const worker = new FakeWorker();
      workers.push(worker);
      queueMicrotask(() => worker.answer({ bytes: new Uint8Array([1]) }));
      return worker;
    };
    await buildScad(template(), '3mf', undefined, { runtime, startWorker });
    await buildScad(template(), '3mf', undefined, { runtime, startWorker });
    expect(workers).toHaveLength(2);
    expect(workers.every((worker) => worker.terminated)).toBe(true);
    expect(workers[0].posted[0]).toMatchObject({ source: 'cube(rong);', format: '3mf', colorKeys: ['mau'], values: { rong: 40 } });
  });

  test('an error answer, an abort and the time-out each end the worker at once', async () => {
    const worker = new FakeWorker();
    const failing = buildScad(template(), 'stl', undefined, { runtime, startWorker: () => worker });
    await vi.waitFor(() => expect(worker.onmessage).not.toBeNull());
    worker.answer({ error: 'ERROR: Parser error' });
    await expect(failing).rejects.toThrow('ERROR: Parser error');
    expect(worker.terminated).toBe(true);

    const aborted = new FakeWorker();
    const controller = new AbortController();
    const cancelled = buildScad(template(), 'stl', controller.signal, { runtime, startWorker: () => aborted });
    await vi.waitFor(() => expect(aborted.onmessage).not.toBeNull());
    controller.abort();
    await expect(cancelled).rejects.toMatchObject({ name: 'AbortError', message: 'Đã hủy' });
    expect(aborted.terminated).toBe(true);

    const slow = new FakeWorker();
    await expect(buildScad(template(), 'stl', undefined, { runtime, startWorker: () => slow, timeoutMs: 20 })).rejects.toThrow(BUILD_TIMED_OUT);
    expect(slow.terminated).toBe(true);
  });

  test('an already fired abort starts no worker', async () => {
    const startWorker = vi.fn(() => new FakeWorker());
    const controller = new AbortController();
    controller.abort();
    await expect(buildScad(template(), 'stl', controller.signal, { runtime, startWorker })).rejects.toThrow('Đã hủy');
    expect(startWorker).not.toHaveBeenCalled();
  });
});

describe('result cache', () => {
  const result = (megabytes: number): ScadMeshResult => ({ parts: [], bytes: new Uint8Array(megabytes * 1024 * 1024), measurements: { rong: 0, cao: 0, day: 0 } });

  test('keeps six results and at most 64 MiB, dropping the oldest', () => {
    const cache = new ScadResultCache();
    for (let i = 0; i < 7; i += 1) cache.set(`k${i}`, result(1));
    expect(cache.size).toBe(6);
    expect(cache.get('k0')).toBeUndefined();
    cache.set('huge', result(63));
    expect(cache.get('k1')).toBeUndefined();
    expect(cache.get('k6')).toBeDefined();
    cache.set('alone', result(70));
    expect(cache.size).toBe(1);
  });
});
