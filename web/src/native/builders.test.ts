import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  MAKER_PREVIEW_NOT_READY,
  MODEL_BUILD_INVALID,
  MODEL_MESH_INVALID,
  MODEL_MESH_TOO_LARGE,
  MAKER_IMAGE_NOT_HELD,
  MakerHeldPicture,
  MakerPreviewCache,
  MakerShownParts,
  compactTakenParts,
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
import { ARGUMENTS_WITH_BYTES } from './ipc';
import { rememberPictureBytes } from '../maker/pictureBytes';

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

beforeEach(() => {
  MakerPreviewCache.clear();
  MakerHeldPicture.clear();
  MakerShownParts.clear();
});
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

describe('maker build of a picture the page read', () => {
  it('sends its bytes beside the arguments, which read back as the all-JSON arguments', async () => {
    const bytes = new Uint8Array([0, 1, 2, 3, 250, 251, 252, 253]);
    const image = { width: 2, height: 1, rgba: Buffer.from(bytes).toString('base64') };
    rememberPictureBytes(image.rgba, bytes);
    const sent: RequestInit[] = [];
    vi.stubGlobal('window', { __BRELVO_DESKTOP__: true });
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      sent.push(init);
      return new Response(JSON.stringify(null), { headers: { 'Content-Type': 'application/json' } });
    });
    await buildLocalMaker({ connection, request: { mode: 'm', image }, projectId: 'p1', jobId: 'j' });
    const headers = new Headers(sent[0].headers);
    expect(headers.get('Content-Type')).toBe(ARGUMENTS_WITH_BYTES);
    const member = headers.get('X-Brelvo-Bytes-Member')!;
    const body = sent[0].body as Uint8Array;
    const zero = body.indexOf(0);
    const args = JSON.parse(new TextDecoder().decode(body.subarray(0, zero)));
    expect(body.subarray(zero + 1)).toEqual(bytes);
    // The desktop's step: the bytes' Base64 into the named empty text.
    const names = member.split('.');
    const owner = names.slice(0, -1).reduce((at, name) => at[name], args);
    expect(owner[names.at(-1)!]).toBe('');
    owner[names.at(-1)!] = Buffer.from(body.subarray(zero + 1)).toString('base64');
    expect(args).toEqual({ connection, request: { mode: 'm', image }, projectId: 'p1', jobId: 'j', knownPreview: null });

    // The held picture named, and another picture, go as text.
    await buildLocalMaker({ connection, request: { mode: 'm', image }, projectId: 'p1', jobId: 'l' });
    await buildLocalMaker({ connection, request: { mode: 'm', image: { ...image, rgba: 'AAAA' } }, projectId: 'p2', jobId: 'k' });
    expect(sent.slice(1).map((init) => new Headers(init.headers).get('Content-Type'))).toEqual(['application/json', 'application/json']);
    expect(JSON.parse(sent[1].body as string)).toMatchObject({ imageFrom: 'j', request: { image: { rgba: '' } } });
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

describe('maker build with the held picture', () => {
  const image = { width: 2, height: 1, rgba: 'AAECAwQFBgc=' };
  const request = (picture: unknown = image) => ({ mode: 'm', values: { ringOn: true }, image: picture });
  const call = (jobId: string, more: Partial<{ projectId: string; connection: typeof connection; request: unknown }> = {}) => ({
    connection,
    request: request(),
    projectId: 'p1',
    jobId,
    ...more,
  });
  const sent = (c: Call) => c.body as { request: { image: { rgba: string } }; imageFrom?: string };
  // A failure the way the desktop answers one: a bare text.
  const refusal = (text: string) => ({ refused: text });

  function desktop(answers: unknown[]): Call[] {
    const calls: Call[] = [];
    vi.stubGlobal('window', { __BRELVO_DESKTOP__: true });
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push({ name: decodeURIComponent(url.slice('ipc://localhost/'.length)), body: JSON.parse(init.body as string) });
      const answer = answers.shift() ?? makerReply({ previewHash: 'h1', preview: picture });
      if (answer instanceof ArrayBuffer) return new Response(answer, { headers: { 'Content-Type': 'application/octet-stream' } });
      const text = (answer as { refused?: string }).refused;
      return new Response(JSON.stringify(text ?? answer), { status: text ? 500 : 200, headers: { 'Content-Type': 'application/json' } });
    });
    return calls;
  }

  it('sends the picture once and then names the build that sent it', async () => {
    const calls = desktop([]);
    await buildLocalMaker(call('j1'));
    await buildLocalMaker({ ...call('j2'), imageOnly: true });
    await buildLocalMaker(call('j3', { request: { ...request(), values: { ringOn: false } } }));
    expect(sent(calls[0]).request.image).toEqual(image);
    expect(sent(calls[0]).imageFrom).toBeUndefined();
    for (const later of calls.slice(1)) {
      expect(later.body).toMatchObject({ imageFrom: 'j1', request: { image: { width: 2, height: 1, rgba: '' } } });
    }
    expect(calls[2].body).toMatchObject({ request: { values: { ringOn: false } } });
    expect(MakerHeldPicture.jobId()).toBe('j1');
  });

  it.each([
    ['another picture text', call('j2', { request: request({ ...image, rgba: 'AAECAwQFBgg=' }) })],
    ['another size', call('j2', { request: request({ ...image, width: 1, height: 2 }) })],
    ['another project', call('j2', { projectId: 'p2' })],
    ['another token', call('j2', { connection: { ...connection, token: 't2' } })],
  ])('sends the whole picture for %s and holds it under the new build', async (_label, second) => {
    const calls = desktop([]);
    await buildLocalMaker(call('j1'));
    await buildLocalMaker(second);
    expect(sent(calls[1]).imageFrom).toBeUndefined();
    expect(sent(calls[1]).request.image.rgba).not.toBe('');
    expect(MakerHeldPicture.jobId()).toBe('j2');
  });

  it('sends the whole picture again, once, when the desktop holds it no more', async () => {
    const calls = desktop([undefined, refusal(MAKER_IMAGE_NOT_HELD)]);
    await buildLocalMaker(call('j1'));
    const reply = (await buildLocalMaker(call('j2'))) as { parts: unknown[] };
    expect(reply.parts).toHaveLength(1);
    expect(calls).toHaveLength(3);
    expect(sent(calls[1]).imageFrom).toBe('j1');
    expect(calls[2].body).toEqual({ ...(calls[0].body as object), jobId: 'j2', knownPreview: 'h1', knownParts: 'j1' });
    expect(MakerHeldPicture.jobId()).toBe('j2');
  });

  it('passes any other failure on and holds nothing a failed build sent', async () => {
    const calls = desktop([refusal('Đã hủy dựng Maker.'), undefined, refusal('Bộ dựng Maker đang bận.')]);
    await expect(buildLocalMaker(call('j1'))).rejects.toBe('Đã hủy dựng Maker.');
    expect(MakerHeldPicture.jobId()).toBeNull();
    await buildLocalMaker(call('j2'));
    await expect(buildLocalMaker(call('j3'))).rejects.toBe('Bộ dựng Maker đang bận.');
    expect(calls).toHaveLength(3);
    expect(MakerHeldPicture.jobId()).toBe('j2');
  });

  it('forgets the picture of a released project only', async () => {
    const calls = desktop([]);
    await buildLocalMaker(call('j1'));
    await releaseLocalMaker(connection, 'other');
    expect(MakerHeldPicture.jobId()).toBe('j1');
    await releaseLocalMaker(connection, 'p1');
    expect(MakerHeldPicture.jobId()).toBeNull();
    await buildLocalMaker(call('j2'));
    expect(sent(calls[3]).request.image).toEqual(image);
  });
});

describe('maker build with the parts the page holds', () => {
  const call = (jobId: string, more: Partial<{ projectId: string; imageOnly: boolean }> = {}) => ({ connection, request: { mode: 'm' }, projectId: 'p1', jobId, ...more });
  const built = (reply: unknown) => (reply as { parts: { name: string; triangles: Float32Array }[] }).parts;
  // Part b's floats are most of the answer, as a model's are.
  const first = () =>
    writeContainer('KVTM', { parts: [part, { ...part, name: 'b' }], previewHash: 'h1', preview: picture }, [triangle(), Array.from({ length: 20 }, (_, t) => triangle(t)).flat()]);

  it('names the last full build and takes the parts it repeats from it', async () => {
    const named = writeContainer('KVTM', { parts: [{ ...part, heldPart: 1 }, { ...part, name: 'c' }], previewHash: 'h1', triangleCounts: [0, 9] }, [triangle(3)]);
    const calls = host([first(), makerReply({ previewHash: 'h1' }), named]);
    const shown = built(await buildLocalMaker(call('j1')));
    await buildLocalMaker(call('j2', { imageOnly: true }));
    const next = built(await buildLocalMaker(call('j3')));
    expect((calls[0].body as Record<string, unknown>).knownParts).toBeUndefined();
    expect((calls[1].body as Record<string, unknown>).knownParts).toBeUndefined();
    expect(calls[2].body).toMatchObject({ knownParts: 'j1' });
    expect(next[0]).toEqual({ ...part, triangles: shown[1].triangles });
    expect(next[0].triangles).toBe(shown[1].triangles);
    expect(Array.from(next[1].triangles)).toEqual(triangle(3));
    expect(MakerShownParts.jobId()).toBe('j3');
  });

  it('moves taken parts into a buffer of their own once their answers hold more than twice what they use', () => {
    const old = new Float32Array(90);
    old.set(triangle(1), 0);
    const reply = new ArrayBuffer(36);
    const fresh = { ...part, triangles: new Float32Array(reply) };
    const small = { ...part, name: 'b', triangles: old.subarray(0, 9) };
    const [same, moved] = compactTakenParts([fresh, small], reply);
    expect(same).toBe(fresh);
    expect(moved.triangles.buffer).not.toBe(old.buffer);
    expect(moved.triangles.buffer.byteLength).toBe(36);
    expect(Array.from(moved.triangles)).toEqual(triangle(1));
    // Taken parts that use at least half of what they keep stay where they are.
    const half = [fresh, { ...small, triangles: old.subarray(0, 45) }];
    expect(compactTakenParts(half, reply)).toBe(half);
  });

  it.each([
    ['another project', call('j2', { projectId: 'p2' })],
    ['a release of its project', call('j2')],
  ])('names nothing for %s', async (label, second) => {
    const calls = host([first(), null, makerReply({ previewHash: 'h1', preview: picture })]);
    await buildLocalMaker(call('j1'));
    await releaseLocalMaker(connection, label === 'another project' ? 'p3' : 'p1');
    await buildLocalMaker(second);
    expect((calls[2].body as Record<string, unknown>).knownParts).toBeUndefined();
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
