// Builds through the real adapter and the fixture model program (run in a
// worker thread): the start with checked files, parameters and fonts,
// errors passed on, cancel, the 60-second time-out with its reset, and a
// runtime file that does not match its digest never being run.
import { afterEach, describe, expect, test } from 'vitest';
import { PROGRAM_MISMATCH } from './adapterCore';
import { CANCELLED, FONT_UNSUPPORTED, NOT_IN_RUNTIME, withSocialUrls, BUILD_TIMEOUT, WORKER_RESTARTED, isAbortError } from './runtime';
import { WRONG_FILE } from './resourceFetch';
import { PROGRAM_FILE } from './runtimeManifest';
import { fixtureFiles, fixtureRuntime, fixtureTemplate } from './runtimeFixture.test-util';

const stops: (() => Promise<unknown>)[] = [];
afterEach(async () => {
  await Promise.all(stops.splice(0).map((stop) => stop()));
});

async function runtimeFor(options: Parameters<typeof fixtureRuntime>[0] = {}) {
  const made = await fixtureRuntime(options);
  stops.push(made.stop);
  return made;
}

describe('template builds through the fixture program', () => {
  test('a build starts the worker once and answers coloured, centred parts with their STL', async () => {
    const log: string[] = [];
    const { runtime, workers, url } = await runtimeFor({ log });
    const result = await runtime.build(fixtureTemplate());
    expect(result.printParts.map((p) => [p.assembly, p.name, p.color, p.triangles.length / 9])).toEqual([
      ['mesh-0', 'base_color:Đế', '#ffffff', 12],
      ['mesh-0', 'accent_color:Chữ', '#d62828', 12],
    ]);
    // the two boxes touch: the shared face is gone from the preview only
    expect(result.parts.map((p) => p.triangles.length / 9)).toEqual([10, 10]);
    expect(result.measurements).toEqual({ rong: 40, cao: 10, day: 2 });
    expect(new DataView(result.bytes.buffer, result.bytes.byteOffset).getUint32(80, true)).toBe(24);
    await runtime.build(fixtureTemplate({ width: 25 }));
    expect(workers()).toBe(1);
    expect(log).toContain(url(PROGRAM_FILE));
    expect(log).toContain(url('NotoSans-Bold.ttf'));
    expect(log.filter((u) => u === url(PROGRAM_FILE))).toHaveLength(1);
  });

  test.each<[string, Record<string, unknown>, Record<string, unknown>, string]>([
    ['an unknown variant', {}, { variant: 'round' }, NOT_IN_RUNTIME],
    ['an unknown font', { font: 'comic' }, {}, FONT_UNSUPPORTED],
    ['an error of the program', { text: 'lỗi' }, {}, 'Chữ không dựng được.'],
  ])('%s fails the build', async (_, values, parameters, message) => {
    const { runtime } = await runtimeFor();
    const template = fixtureTemplate(values) as { parameters: Record<string, unknown> };
    Object.assign(template.parameters, parameters);
    if ('font' in values) template.parameters.defaultValues = { ...(template.parameters.values as object) };
    await expect(runtime.build(template)).rejects.toThrow(message);
  });

  test('an abort cancels the request with an abort error', async () => {
    const { runtime } = await runtimeFor();
    const controller = new AbortController();
    const pending = runtime.build(fixtureTemplate({ text: 'chậm' }), controller.signal);
    setTimeout(() => controller.abort(), 300);
    const failure = await pending.catch((e) => e);
    expect(isAbortError(failure)).toBe(true);
    expect(failure.message).toBe(CANCELLED);
    // the worker goes on serving
    await expect(runtime.build(fixtureTemplate())).resolves.toBeTruthy();
  });

  test('a build over its time-out fails and resets the worker', async () => {
    const { runtime, workers } = await runtimeFor({ buildTimeoutMs: 400 });
    await expect(runtime.build(fixtureTemplate({ text: 'chậm' }))).rejects.toThrow(BUILD_TIMEOUT);
    await expect(runtime.build(fixtureTemplate())).resolves.toBeTruthy();
    expect(workers()).toBe(2);
    expect(WORKER_RESTARTED).toBe('Bộ dựng đã khởi động lại.');
  });

  test('a model program that does not match its digest is never run', async () => {
    const files = fixtureFiles();
    const { runtime, workers } = await runtimeFor({ files });
    files.set(PROGRAM_FILE, new Uint8Array(files.get(PROGRAM_FILE)!.length).fill(32));
    await expect(runtime.build(fixtureTemplate())).rejects.toThrow(WRONG_FILE);
    expect(workers()).toBe(0);
  });

  test('a program with an import of its own is a fatal start failure, and the next build starts again', async () => {
    const files = fixtureFiles();
    const text = new TextDecoder().decode(files.get(PROGRAM_FILE)!);
    files.set(PROGRAM_FILE, new TextEncoder().encode(`import "./other.js";\n${text}`));
    const { runtime, workers } = await runtimeFor({ files });
    await expect(runtime.build(fixtureTemplate())).rejects.toThrow(PROGRAM_MISMATCH);
    await expect(runtime.build(fixtureTemplate())).rejects.toThrow(PROGRAM_MISMATCH);
    expect(workers()).toBe(2);
  });

  test('social links take their addresses from the values', () => {
    const params: Record<string, unknown> = { socialLinks: JSON.stringify([{ kind: 'fb' }, { kind: 'tt', url: 'x' }]), social_url_0: 'https://a', social_url_1: 5 };
    withSocialUrls(params);
    expect(JSON.parse(params.socialLinks as string)).toEqual([{ kind: 'fb', url: 'https://a' }, { kind: 'tt', url: 'x' }]);
    const malformed = { socialLinks: '[oops', social_url_0: 'https://a' };
    withSocialUrls(malformed);
    expect(malformed.socialLinks).toBe('[oops');
  });
});
