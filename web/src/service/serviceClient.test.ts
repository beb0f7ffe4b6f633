import { describe, expect, it } from 'vitest';
import {
  ADDRESS_INVALID,
  CONNECTION_INVALID,
  DIGEST_MISSING,
  DIGEST_WRONG,
  REMOTE_NEEDS_HTTPS,
  REPLY_UNREADABLE,
  SERVICE_TIMED_OUT,
  SERVICE_UNREACHABLE,
  ServiceClient,
  runServiceJob,
  sha256Hex,
  type ServiceJob,
} from './serviceClient';

const TOKEN = 't'.repeat(24);

interface Sent {
  url: string;
  init: RequestInit;
}

// A fetch that records each request and answers from a queue of replies.
function fakeFetch(replies: Array<Response | (() => Response)>) {
  const sent: Sent[] = [];
  const fetcher = (async (input: RequestInfo | URL, init?: RequestInit) => {
    sent.push({ url: String(input), init: init ?? {} });
    const next = replies.shift();
    if (!next) throw new Error('no reply queued');
    return typeof next === 'function' ? next() : next;
  }) as typeof fetch;
  return { sent, fetcher };
}

const json = (value: unknown, status = 200, headers: Record<string, string> = {}) =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json', ...headers } });

describe('ServiceClient construction', () => {
  it.each([
    ['not an object', 'x', CONNECTION_INVALID],
    ['token missing', { url: 'https://a.example' }, CONNECTION_INVALID],
    ['23-character token', { url: 'https://a.example', token: 't'.repeat(23) }, CONNECTION_INVALID],
    ['query in the address', { url: 'https://a.example/?a=1', token: TOKEN }, ADDRESS_INVALID],
    ['empty query mark', { url: 'https://a.example/?', token: TOKEN }, ADDRESS_INVALID],
    ['fragment', { url: 'https://a.example/#x', token: TOKEN }, ADDRESS_INVALID],
    ['user name', { url: 'https://me@a.example', token: TOKEN }, ADDRESS_INVALID],
    ['other scheme', { url: 'ftp://a.example', token: TOKEN }, ADDRESS_INVALID],
    ['not a URL', { url: 'a.example', token: TOKEN }, ADDRESS_INVALID],
    ['remote http', { url: 'http://a.example', token: TOKEN }, REMOTE_NEEDS_HTTPS],
  ])('refuses %s before any request', (_what, connection, message) => {
    const { sent, fetcher } = fakeFetch([]);
    expect(() => new ServiceClient(connection, fetcher)).toThrow(message);
    expect(sent).toHaveLength(0);
  });

  it.each([
    ['http://127.0.0.1:4318', 'http://127.0.0.1:4318'],
    ['http://localhost:4318/', 'http://localhost:4318'],
    ['http://[::1]:4318', 'http://[::1]:4318'],
    ['https://API.example.com/base/', 'https://api.example.com/base'],
  ])('accepts %s as %s', (url, normalised) => {
    expect(new ServiceClient({ url, token: TOKEN }).connection.url).toBe(normalised);
  });
});

describe('ServiceClient requests', () => {
  it('signs GET and POST requests and joins the time-out with the caller\'s abort', async () => {
    const { sent, fetcher } = fakeFetch([json({ ok: 1 }), json({ jobId: 'j', status: 'queued' })]);
    const client = new ServiceClient({ url: 'http://127.0.0.1:4318', token: TOKEN }, fetcher);
    const controller = new AbortController();
    await client.request('/v1/catalog', undefined, controller.signal);
    await client.request('/v1/jobs', { a: 1 });
    expect(sent[0].url).toBe('http://127.0.0.1:4318/v1/catalog');
    expect(sent[0].init.method).toBe('GET');
    expect((sent[0].init.headers as Record<string, string>).Authorization).toBe(`Bearer ${TOKEN}`);
    expect(sent[1].init.method).toBe('POST');
    expect((sent[1].init.headers as Record<string, string>)['Content-Type']).toBe('application/json');
    expect(sent[1].init.body).toBe('{"a":1}');
    const signal = sent[0].init.signal!;
    expect(signal.aborted).toBe(false);
    controller.abort();
    expect(signal.aborted).toBe(true);
  });

  // A fetch that fails only when its signal aborts, with the signal's reason.
  const hanging = ((_: unknown, init?: RequestInit) =>
    new Promise((_resolve, reject) => init!.signal!.addEventListener('abort', () => reject(init!.signal!.reason)))) as typeof fetch;

  it('times out with the page sentence; the caller\'s own abort goes on as an abort', async () => {
    const client = new ServiceClient({ url: 'http://127.0.0.1:4318', token: TOKEN }, hanging, 20);
    await expect(client.request('/v1/catalog')).rejects.toThrow(SERVICE_TIMED_OUT);
    const controller = new AbortController();
    const asked = new ServiceClient({ url: 'http://127.0.0.1:4318', token: TOKEN }, hanging).request('/v1/catalog', undefined, controller.signal);
    controller.abort();
    await expect(asked).rejects.toMatchObject({ name: 'AbortError' });
  });

  // The web view's English words never reach the screen.
  it.each([
    ['an unreachable service (WebKit)', () => Promise.reject(new TypeError('Load failed')), SERVICE_UNREACHABLE],
    ['an unreachable service (Chromium)', () => Promise.reject(new TypeError('Failed to fetch')), SERVICE_UNREACHABLE],
    ['a success that is not JSON', () => Promise.resolve(new Response('<html>', { status: 200 })), REPLY_UNREADABLE],
    [
      'a body that breaks off',
      () => Promise.resolve(new Response(new ReadableStream({ pull: (controller) => controller.error(new TypeError('Load failed')) }))),
      SERVICE_UNREACHABLE,
    ],
  ])('%s', async (_what, reply, message) => {
    const client = new ServiceClient({ url: 'https://a.example', token: TOKEN }, reply as typeof fetch);
    await expect(client.catalog()).rejects.toThrow(message);
  });

  it.each([
    ['a JSON error', json({ error: 'Bảo trì' }, 503), 'Bảo trì'],
    ['no JSON', new Response('<html>', { status: 503 }), 'Máy chủ trả lỗi 503'],
    ['JSON without error', json({ message: 'x' }, 500), 'Máy chủ trả lỗi 500'],
  ])('a failure with %s', async (_what, reply, message) => {
    const { fetcher } = fakeFetch([reply]);
    const client = new ServiceClient({ url: 'https://a.example', token: TOKEN }, fetcher);
    await expect(client.catalog()).rejects.toThrow(message);
  });

  it('sends a job id with "/" URL-encoded', async () => {
    const { sent, fetcher } = fakeFetch([json({ jobId: 'a/b', status: 'running' }), json({}), json({})]);
    const client = new ServiceClient({ url: 'https://a.example', token: TOKEN }, fetcher);
    await client.poll('a/b');
    await client.cancel('a/b');
    await client.mesh('a/b');
    expect(sent.map((s) => s.url)).toEqual([
      'https://a.example/v1/jobs/a%2Fb',
      'https://a.example/v1/jobs/a%2Fb/cancel',
      'https://a.example/v1/jobs/a%2Fb/mesh',
    ]);
    expect(sent[1].init.body).toBe('{}');
  });
});

describe('preview capability', () => {
  it.each([
    [{ capabilities: { geometryPreview: true } }, true],
    [{ capabilities: { geometryPreview: 'yes' } }, false],
    [{}, false],
  ])('catalogue %j gives preview-only %s', async (catalog, sentPreview) => {
    const { sent, fetcher } = fakeFetch([json(catalog), json({ jobId: 'j', status: 'queued' })]);
    const client = new ServiceClient({ url: 'https://a.example', token: TOKEN }, fetcher);
    await client.submit('p', 2, { x: 1 }, { operation: 'maker', previewOnly: true, idempotencyKey: 'k' });
    const body = JSON.parse(String(sent[1].init.body));
    expect(body).toEqual({
      schemaVersion: 1,
      projectId: 'p',
      revision: 2,
      operation: 'maker',
      parameters: { x: 1 },
      idempotencyKey: 'k',
      ...(sentPreview ? { previewOnly: true } : {}),
    });
  });

  it('asks the catalogue once, counts a failure as false, and never asks without a wish', async () => {
    const { sent, fetcher } = fakeFetch([json({}, 500), json({ jobId: 'a', status: 'x' }), json({ jobId: 'b', status: 'x' }), json({ jobId: 'c', status: 'x' })]);
    const client = new ServiceClient({ url: 'https://a.example', token: TOKEN }, fetcher);
    const [a, b] = await Promise.all([client.supportsPreview(), client.supportsPreview()]);
    expect([a, b]).toEqual([false, false]);
    await client.submit('p', 0, {}, { previewOnly: true });
    await client.submit('p', 0, {});
    await client.submit('p', 0, {});
    expect(sent.filter((s) => s.url.endsWith('/v1/catalog'))).toHaveLength(1);
    const body = JSON.parse(String(sent[1].init.body));
    expect(body.operation).toBe('text-keychain');
    expect(body.previewOnly).toBeUndefined();
    expect(body.idempotencyKey).toMatch(/^[0-9a-f-]{36}$/);
  });
});

describe('artifact digests', () => {
  const bytes = new TextEncoder().encode('solid').buffer as ArrayBuffer;
  const job = (sha?: string): ServiceJob => ({ jobId: 'j', status: 'succeeded', ...(sha ? { artifact: { sha256: sha } } : {}) });

  it.each([
    ['header matches', 'stl', true, undefined, null],
    ['header upper case', '3mf', true, undefined, null],
    ['STL without header, job digest', 'stl', false, 'job', null],
    ['3MF without header', '3mf', false, 'job', DIGEST_MISSING],
    ['STL with neither', 'stl', false, undefined, DIGEST_MISSING],
    ['wrong header', 'stl', 'wrong', undefined, DIGEST_WRONG],
    ['wrong job digest', 'stl', false, 'wrong', DIGEST_WRONG],
  ] as const)('%s', async (_what, format, header, jobDigest, failure) => {
    const good = await sha256Hex(bytes);
    const headers: Record<string, string> = {};
    if (header === true) headers['X-Artifact-SHA256'] = _what.includes('upper') ? good.toUpperCase() : good;
    if (header === 'wrong') headers['X-Artifact-SHA256'] = '0'.repeat(64);
    const { sent, fetcher } = fakeFetch([new Response(bytes, { status: 200, headers })]);
    const client = new ServiceClient({ url: 'https://a.example', token: TOKEN }, fetcher);
    const digest = jobDigest === 'job' ? good : jobDigest === 'wrong' ? 'f'.repeat(64) : undefined;
    const result = client.artifact(job(digest), format);
    if (failure) await expect(result).rejects.toThrow(failure);
    else expect(new Uint8Array(await result)).toEqual(new Uint8Array(bytes));
    expect(sent[0].url).toBe(`https://a.example/v1/jobs/j/artifact?format=${format}`);
  });
});

describe('runServiceJob', () => {
  const client = (replies: Response[]) => {
    const fake = fakeFetch(replies);
    return { ...fake, client: new ServiceClient({ url: 'https://a.example', token: TOKEN }, fake.fetcher) };
  };
  const noWait = () => Promise.resolve();

  it('polls until the job ends and shows every record', async () => {
    const { client: c } = client([
      json({ jobId: 'j', status: 'queued' }),
      json({ jobId: 'j', status: 'running' }),
      json({ jobId: 'j', status: 'succeeded', formats: ['stl'] }),
    ]);
    const shown: string[] = [];
    const job = await runServiceJob(c, {
      operation: 'maker', projectId: 'p', revision: 1, parameters: {}, superseded: () => false,
      onJob: (j) => shown.push(j.status), wait: noWait,
    });
    expect(job?.formats).toEqual(['stl']);
    expect(shown).toEqual(['queued', 'running', 'succeeded']);
  });

  it('a superseded request after submit cancels the job and answers nothing', async () => {
    const { client: c, sent } = client([json({ jobId: 'j', status: 'queued' }), json({ jobId: 'j', status: 'cancelled' })]);
    const job = await runServiceJob(c, { operation: 'maker', projectId: 'p', revision: 1, parameters: {}, superseded: () => true, wait: noWait });
    expect(job).toBeNull();
    await Promise.resolve();
    expect(sent[1].url).toBe('https://a.example/v1/jobs/j/cancel');
  });

  // With texts to stop with, a replaced request fails with the one of the
  // moment it was replaced, and its job is still cancelled.
  it.each([
    ['before its first poll', 0, 'Đã ngừng dựng mô hình'],
    ['while it was followed', 2, 'Đã ngừng theo dõi job'],
  ])('a request replaced %s stops with its text', async (_, checks, message) => {
    const { client: c, sent } = client([json({ jobId: 'j', status: 'queued' }), json({ jobId: 'j', status: 'running' }), json({ jobId: 'j', status: 'cancelled' })]);
    let asked = 0;
    const superseded = () => asked++ >= checks;
    await expect(
      runServiceJob(c, {
        operation: 'text-keychain', projectId: 'p', revision: 1, parameters: {}, superseded, cancelWhenSuperseded: true, wait: noWait,
        supersededTexts: { submitted: 'Đã ngừng dựng mô hình', polling: 'Đã ngừng theo dõi job' },
      }),
    ).rejects.toThrow(message);
    await Promise.resolve();
    expect(sent.at(-1)!.url).toBe('https://a.example/v1/jobs/j/cancel');
  });

  it.each([
    [{ status: 'failed', error: 'Ảnh quá lớn' }, undefined, 'Ảnh quá lớn'],
    [{ status: 'cancelled' }, 'Job đã hủy', 'Job đã hủy'],
    [{ status: 'cancelled' }, undefined, 'Đã hủy'],
  ])('a final %j fails with its error or the fallback', async (end, fallback, message) => {
    const { client: c } = client([json({ jobId: 'j', status: 'running' }), json({ jobId: 'j', ...end })]);
    await expect(
      runServiceJob(c, { operation: 'maker', projectId: 'p', revision: 1, parameters: {}, superseded: () => false, cancelledText: fallback, wait: noWait }),
    ).rejects.toThrow(message);
  });
});
