// Builds through the real adapter and the fixture model program (run in a
// worker thread): the start with checked files, parameters and fonts,
// errors passed on, cancel, the 60-second time-out with its reset, and a
// runtime file that does not match its digest never being run.
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, test } from 'vitest';
import { PROGRAM_MISMATCH } from './adapterCore';
import { CANCELLED, FONT_UNSUPPORTED, NOT_IN_RUNTIME, withSocialUrls, BUILD_TIMEOUT, START_TIMEOUT, WORKER_RESTARTED, isAbortError } from './runtime';
import { WRONG_FILE } from './resourceFetch';
import { PROGRAM_FILE } from './runtimeManifest';
import { fixtureFiles, fixtureRuntime, fixtureTemplate, folderFiles } from './runtimeFixture.test-util';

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

  test('a program that never reports ready fails the start in time, and the next build starts afresh', async () => {
    const files = fixtureFiles();
    files.set(PROGRAM_FILE, new TextEncoder().encode(new TextDecoder().decode(files.get(PROGRAM_FILE)!).replace('self.postMessage({ ready: true });', '')));
    const { runtime, workers } = await runtimeFor({ files, startTimeoutMs: 300 });
    await expect(runtime.build(fixtureTemplate())).rejects.toThrow(START_TIMEOUT);
    await expect(runtime.build(fixtureTemplate())).rejects.toThrow(START_TIMEOUT);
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

// The runtime that scripts/build.d/plyform-runtime.sh builds, with the
// manifest it wrote: the page's adapter runs the real model program.
const runtimeRoot = fileURLToPath(new URL('../../../build/template-runtime/', import.meta.url));
const built = existsSync(`${runtimeRoot}plyform-manifest.json`);

describe.skipIf(!built)('the built template runtime', () => {
  test('the vase kind builds a closed, centred vase through the adapter', async () => {
    const manifest = JSON.parse(readFileSync(`${runtimeRoot}plyform-manifest.json`, 'utf8'));
    const { runtime } = await runtimeFor({ files: folderFiles(`${runtimeRoot}plyform`), manifest });
    const template = fixtureTemplate() as { parameters: Record<string, any>; templateConfig: unknown };
    const values = { height: 100, bottom: 60, belly: 90, belly_at: 40, mouth: 50, wall: 1.6, base: 2, base_color: '#5b8db8' };
    Object.assign(template.parameters, { kind: 'vase', variant: 'classic', values, defaultValues: values });
    template.templateConfig = { version: 1, groups: [{ label: 'Thông số', fields: [{ path: 'parameters.values.height', label: 'Chiều cao', type: 'number', min: 60, max: 200 }] }] };
    const result = await runtime.build(template);
    expect(result.printParts.length).toBeGreaterThan(0);
    expect(result.printParts.every((part) => part.name.startsWith('base_color:') && part.color === '#5b8db8')).toBe(true);
    expect(result.measurements.day).toBeCloseTo(100, 3);
    expect(result.measurements.rong).toBeGreaterThan(80);
  }, 60_000);

  // The font a template names reaches the program: every runtime font
  // builds a name board with letters, Vietnamese ones where the font has them.
  test('a template builds in each of the runtime fonts', async () => {
    const manifest = JSON.parse(readFileSync(`${runtimeRoot}plyform-manifest.json`, 'utf8'));
    expect(manifest.fonts).toHaveLength(90);
    const { runtime } = await runtimeFor({ files: folderFiles(`${runtimeRoot}plyform`), manifest });
    const failed: string[] = [];
    for (const font of manifest.fonts as { id: string; name: string }[]) {
      const template = fixtureTemplate() as { parameters: Record<string, any>; templateConfig: any };
      const values = { text: font.name.endsWith(' · Latin') ? 'A' : 'Ở', font: font.id };
      Object.assign(template.parameters, { kind: 'board', variant: 'name', values, defaultValues: values });
      template.templateConfig.groups[0].fields = [{ path: 'parameters.values.text', label: 'Chữ', type: 'text', maxLength: 40 }];
      const result = await runtime.build(template).catch((error: Error) => error);
      const letters = result instanceof Error ? [] : result.printParts.filter((part) => part.name.endsWith('Chữ'));
      if (!letters.some((part) => part.triangles.length > 0)) failed.push(`${font.id}: ${result instanceof Error ? result.message : 'no letters'}`);
    }
    expect(failed).toEqual([]);
  }, 300_000);
});
