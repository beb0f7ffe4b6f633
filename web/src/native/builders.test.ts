import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  MAKER_PREVIEW_NOT_READY,
  MODEL_BUILD_INVALID,
  MODEL_MESH_INVALID,
  MODEL_MESH_TOO_LARGE,
  MakerPreviewCache,
  STL_BAD_COORDINATE,
  STL_MESH_INVALID,
  STL_NO_MESH,
  STL_TOO_MANY_TRIANGLES,
  buildLocalMaker,
  buildLocalTimetable,
  checkTextOutput,
  exportStl,
  makerCallText,
  releaseLocalMaker,
  stlBody,
} from './builders';
import { triangle, writeContainer } from './containerFixture.test-util';

const connection = { url: 'https://dich-vu.example', token: 't1' };
const picture = { width: 2, height: 1, rgba: 'AAAA' };
const part = { name: 'a', color: '#abcdef' };

interface Call {
  name: string;
  body: unknown;
}

function host(replies: unknown[]): Call[] {
  const calls: Call[] = [];
  vi.stubGlobal('window', { __BRELVO_DESKTOP__: true });
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const name = decodeURIComponent(url.slice('ipc://localhost/'.length));
    calls.push({ name, body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body });
    const reply = replies.shift();
    if (reply instanceof ArrayBuffer) {
      return new Response(reply, { headers: { 'Content-Type': 'application/octet-stream' } });
    }
    return new Response(JSON.stringify(reply ?? null), { headers: { 'Content-Type': 'application/json' } });
  });
  return calls;
}

const makerReply = (header: Record<string, unknown>) => writeContainer('KVTM', { parts: [part], ...header }, [triangle()]);

beforeEach(() => MakerPreviewCache.clear());
afterEach(() => vi.unstubAllGlobals());

describe('maker call text', () => {
  const args = (image: unknown, more: Record<string, unknown> = {}) => ({
    connection,
    request: { mode: 'keychain', values: { ringOn: true }, edits: [{ cmd: 'paint', x: 1 }], image, ...more },
    projectId: 'p1',
    jobId: 'j',
    knownPreview: null,
  });
  it.each([
    ['a Base64 picture', args({ width: 2, height: 1, rgba: 'AAECAwQFBgc=' })],
    ['padding of two', args({ width: 1, height: 1, rgba: 'AAECAw==' })],
    ['an empty picture text', args({ width: 0, height: 0, rgba: '' })],
    ['a picture with one more member', args({ width: 2, height: 1, rgba: 'AAAA', note: 'ảnh "mới"' })],
    ['a picture member alone', { request: { image: { rgba: 'AAAA' } } }],
    ['a text that needs escapes', args({ width: 1, height: 1, rgba: 'AA"\\n\u2028' })],
    ['a text that is not Base64', args({ width: 1, height: 1, rgba: 'AA AA' })],
    ['a picture of numbers', args({ width: 1, height: 1, rgba: [1, 2, 3, 4] })],
    ['no picture', args(undefined)],
    ['no request', { connection, projectId: 'p1' }],
  ])('reads back as the arguments with %s', (_label, value) => {
    expect(JSON.parse(makerCallText(value))).toEqual(JSON.parse(JSON.stringify(value)));
  });

  it('travels as the build call body', async () => {
    const calls = host([makerReply({ previewHash: 'h1' })]);
    const image = { width: 2, height: 1, rgba: 'AAECAwQFBgc=' };
    await buildLocalMaker({ connection, request: { mode: 'm', image }, projectId: 'p1', jobId: 'j' }).catch(() => {});
    expect(calls[0]).toEqual({ name: 'build_local_maker', body: { connection, request: { mode: 'm', image }, projectId: 'p1', jobId: 'j', knownPreview: null } });
  });
});

describe('maker build with preview reuse', () => {
  const call = (projectId = 'p1', conn = connection) => ({ connection: conn, request: { mode: 'm' }, projectId, jobId: 'j' });

  it('fills the slot, sends its hash next time and reuses the held picture', async () => {
    const calls = host([makerReply({ preview: picture, previewHash: 'h1' }), makerReply({ previewHash: 'h1' })]);
    const first = (await buildLocalMaker(call())) as Record<string, unknown>;
    expect(first.preview).toEqual(picture);
    expect(calls[0].body).toEqual({ connection, request: { mode: 'm' }, projectId: 'p1', jobId: 'j', knownPreview: null });
    const second = (await buildLocalMaker({ ...call(), imageOnly: true })) as Record<string, unknown>;
    expect(calls[1].body).toMatchObject({ knownPreview: 'h1', imageOnly: true });
    expect(second.preview).toEqual(picture);
  });

  it.each([
    ['another hash', () => makerReply({ previewHash: 'h2' }), call()],
    ['another project', () => makerReply({ previewHash: 'h1' }), call('p2')],
    ['another token', () => makerReply({ previewHash: 'h1' }), call('p1', { ...connection, token: 't2' })],
  ])('refuses a reply without its picture after %s', async (_label, reply, second) => {
    host([makerReply({ preview: picture, previewHash: 'h1' }), reply()]);
    await buildLocalMaker(call());
    await expect(buildLocalMaker(second)).rejects.toThrow(MAKER_PREVIEW_NOT_READY);
  });

  it('empties the slot on a release of its project only', async () => {
    const calls = host([makerReply({ preview: picture, previewHash: 'h1' }), null, null, makerReply({ previewHash: 'h1' })]);
    await buildLocalMaker(call());
    await releaseLocalMaker(connection, 'other');
    expect(MakerPreviewCache.get()?.hash).toBe('h1');
    await releaseLocalMaker(connection, 'p1');
    expect(MakerPreviewCache.get()).toBeNull();
    expect(calls[2]).toEqual({ name: 'release_local_maker', body: { connection, projectId: 'p1' } });
    await expect(buildLocalMaker(call())).rejects.toThrow(MAKER_PREVIEW_NOT_READY);
  });

  it('passes a reply that is not bytes on unchanged and leaves the slot alone on a bad container', async () => {
    host([{ jobId: 'j' }, writeContainer('KVTM', { parts: [part], preview: picture, previewHash: 'h9' }, [[1, 2]])]);
    expect(await buildLocalMaker(call())).toEqual({ jobId: 'j' });
    await expect(buildLocalMaker(call())).rejects.toThrow('Dữ liệu xem trước Studio ảnh không hợp lệ');
    expect(MakerPreviewCache.get()).toBeNull();
  });

  it('decodes timetable bytes and passes other replies on', async () => {
    host([writeContainer('KVTT', { parts: [{ ...part, role: null }] }, [triangle()]), 'x']);
    const args = { connection, request: {}, projectId: 'p', jobId: 'j' };
    expect(((await buildLocalTimetable(args)) as { parts: unknown[] }).parts).toHaveLength(1);
    expect(await buildLocalTimetable(args)).toBe('x');
  });
});

describe('text build reply check', () => {
  const good = () => ({
    parts: [{ name: 'chu', color: '#A0b0C0', triangles: triangle() }],
    warnings: [],
    measurements: { rong: 1, cao: 2, day: 3 },
  });

  it('accepts a sound reply', () => {
    expect(checkTextOutput(good())).toEqual(good());
  });

  it.each<[string, (o: ReturnType<typeof good>) => unknown, string]>([
    ['no parts', (o) => ({ ...o, parts: [] }), MODEL_BUILD_INVALID],
    ['warnings not a list', (o) => ({ ...o, warnings: {} }), MODEL_BUILD_INVALID],
    ['a NaN measurement', (o) => ({ ...o, measurements: { rong: NaN, cao: 1, day: 1 } }), MODEL_BUILD_INVALID],
    ['a short colour', (o) => ({ ...o, parts: [{ ...o.parts[0], color: '#abc' }] }), MODEL_MESH_INVALID],
    ['8 values', (o) => ({ ...o, parts: [{ ...o.parts[0], triangles: triangle().slice(1) }] }), MODEL_MESH_INVALID],
    ['a null value', (o) => ({ ...o, parts: [{ ...o.parts[0], triangles: [...triangle().slice(1), null] }] }), MODEL_MESH_INVALID],
    ['too many values', (o) => ({ ...o, parts: Array(1001).fill({ ...o.parts[0], triangles: Array(9000).fill(0) }) }), MODEL_MESH_TOO_LARGE],
  ])('refuses %s', (_label, spoil, message) => {
    expect(() => checkTextOutput(spoil(good()))).toThrow(message);
  });
});

describe('STL road', () => {
  it('writes nine little-endian doubles a triangle, rounded to 32-bit floats on request', () => {
    const body = stlBody([{ triangles: [0.1, ...triangle(1).slice(1)] }, { triangles: new Float32Array(triangle(5)) }], false);
    expect(body.byteLength).toBe(144);
    const view = new DataView(body);
    expect(view.getFloat64(0, true)).toBe(0.1);
    expect(view.getFloat64(72, true)).toBe(5);
    const rounded = new DataView(stlBody([{ triangles: [0.1, ...triangle(1).slice(1)] }], true));
    expect(rounded.getFloat64(0, true)).toBe(Math.fround(0.1));
  });

  it.each<[string, { triangles: number[] }[], string]>([
    ['an empty part', [{ triangles: triangle() }, { triangles: [] }], STL_MESH_INVALID],
    ['a part of 10 values', [{ triangles: [...triangle(), 1] }], STL_MESH_INVALID],
    ['no parts', [], STL_NO_MESH],
    ['NaN', [{ triangles: [NaN, ...triangle().slice(1)] }], STL_BAD_COORDINATE],
    ['a value beyond 32-bit floats', [{ triangles: [1e39, ...triangle().slice(1)] }], STL_BAD_COORDINATE],
  ])('refuses %s', (_label, parts, message) => {
    expect(() => stlBody(parts, false)).toThrow(message);
  });

  it('sends exactly one million triangles and refuses one more before any call', async () => {
    const calls = host([null]);
    const million = { triangles: new Float32Array(9_000_000) };
    await exportStl('stl', [million], true, async () => 'service');
    expect(calls).toHaveLength(1);
    expect(calls[0].name).toBe('export_local_stl');
    expect((calls[0].body as ArrayBuffer).byteLength).toBe(72_000_000);
    await expect(exportStl('stl', [million, { triangles: triangle() }], true, async () => 'service')).rejects.toThrow(
      STL_TOO_MANY_TRIANGLES,
    );
    expect(calls).toHaveLength(1);
  });

  it('takes the online service outside the desktop host or for other formats', async () => {
    const calls = host([]);
    expect(await exportStl('3mf', [{ triangles: triangle() }], false, async () => 'service')).toBe('service');
    vi.stubGlobal('window', {});
    expect(await exportStl('stl', [{ triangles: triangle() }], false, async () => 'service')).toBe('service');
    expect(calls).toEqual([]);
  });
});
