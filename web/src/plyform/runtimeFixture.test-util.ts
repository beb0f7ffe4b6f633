// A template runtime for the page tests: the fixture model program and its
// module served from memory with their real digests, the adapter run in
// the test's thread, and the rewritten program in a Node worker thread
// behind a small stand-in for the web worker's global scope.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Worker } from 'node:worker_threads';
import { Adapter, type AdapterHost } from './adapterCore';
import { ResourceFetcher, sha256Hex } from './resourceFetch';
import { PlyformRuntime, type WorkerLike } from './runtime';
import { CATALOG_FILE, DEPENDENCY_FILE, PROGRAM_FILE, runtimeUrl, WASM_FILE, type RuntimeManifest } from './runtimeManifest';

export const SERVICE = 'http://127.0.0.1:4318';
const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url));

export const FIXTURE_CATALOG = {
  defaults: { font: 'noto', text: 'Brelvo', width: 20 },
  catalog: { poster: [{ id: 'classic', preset: { width: 30 } }], qr: [{ id: 'sign-wifi', preset: {} }] },
};

export function fixtureFiles(): Map<string, Uint8Array> {
  return new Map<string, Uint8Array>([
    [PROGRAM_FILE, new Uint8Array(fixture('model-program.js'))],
    [DEPENDENCY_FILE, new Uint8Array(fixture('dependency.js'))],
    [WASM_FILE, new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])],
    [CATALOG_FILE, new TextEncoder().encode(JSON.stringify(FIXTURE_CATALOG))],
    ['NotoSans-Bold.ttf', new Uint8Array(100).fill(7)],
    ['Pacifico.ttf', new Uint8Array(60).fill(3)],
  ]);
}

export async function manifestOf(files: Map<string, Uint8Array>): Promise<RuntimeManifest> {
  const entry = async (name: string) => ({ name, sha256: await sha256Hex(files.get(name)!), bytes: files.get(name)!.byteLength });
  return {
    resources: await Promise.all([PROGRAM_FILE, DEPENDENCY_FILE, WASM_FILE, CATALOG_FILE].map(entry)),
    fonts: [
      { ...(await entry('NotoSans-Bold.ttf')), id: 'noto', file: 'NotoSans-Bold.ttf', name: 'Noto Sans', family: 'Noto Sans', style: 'Hiện đại' },
      { ...(await entry('Pacifico.ttf')), id: 'pacifico', file: 'Pacifico.ttf', name: 'Pacifico', family: 'Pacifico', style: 'Viết liền' },
    ],
  };
}

export function memoryFetch(files: Map<string, Uint8Array>, log: string[] = []): typeof fetch {
  return (async (input: RequestInfo | URL) => {
    const url = String(input);
    log.push(url);
    const name = decodeURIComponent(url.slice(url.lastIndexOf('/') + 1));
    const bytes = files.get(name);
    return bytes ? new Response(bytes.slice() as BlobPart) : new Response('', { status: 404 });
  }) as typeof fetch;
}

const SHIM = `
import { parentPort, workerData } from 'node:worker_threads';
const scope = {
  postMessage: (message, transfer) => parentPort.postMessage(message, transfer ?? []),
  set onmessage(handler) { parentPort.on('message', (data) => handler({ data })); },
  addEventListener: (type, handler) => type === 'message' && parentPort.on('message', (data) => handler({ data })),
};
globalThis.self = scope;
await import(workerData.program);
`;

// Runs rewritten program texts in worker threads; `stop` ends them all.
export function nodeProgramHost(post: AdapterHost['post']): AdapterHost & { stop: () => Promise<void> } {
  const dir = mkdtempSync(join(tmpdir(), 'plyform-program-'));
  const shim = join(dir, 'shim.mjs');
  writeFileSync(shim, SHIM);
  const workers: Worker[] = [];
  let count = 0;
  return {
    post,
    objectUrl: (bytes) => `data:application/wasm;base64,${Buffer.from(bytes).toString('base64')}`,
    spawn(text, onMessage, onError) {
      const program = join(dir, `program-${count++}.mjs`);
      writeFileSync(program, text);
      const worker = new Worker(shim, { workerData: { program: `file://${program}` } });
      workers.push(worker);
      worker.on('message', onMessage);
      worker.on('error', (error: Error) => onError(error.message));
      return { postMessage: (message) => worker.postMessage(message), terminate: () => void worker.terminate() };
    },
    async stop() {
      await Promise.all(workers.map((worker) => worker.terminate()));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The adapter worker as the page sees it, with the adapter in this thread.
export function inThreadWorker(stops: (() => Promise<void>)[]): WorkerLike {
  const worker: WorkerLike = {
    onmessage: null,
    onerror: null,
    postMessage: (message) => queueMicrotask(() => adapter.receive(structuredClone(message))),
    terminate: () => void host.stop(),
  };
  const host = nodeProgramHost((message) => setTimeout(() => worker.onmessage?.({ data: message } as MessageEvent), 0));
  const adapter = new Adapter(host);
  stops.push(host.stop);
  return worker;
}

// The files of a template runtime folder (build/template-runtime/plyform).
export function folderFiles(folder: string): Map<string, Uint8Array> {
  return new Map(readdirSync(folder).map((name) => [name, new Uint8Array(readFileSync(join(folder, name)))]));
}

export async function fixtureRuntime(options: { files?: Map<string, Uint8Array>; manifest?: RuntimeManifest; buildTimeoutMs?: number; startTimeoutMs?: number; log?: string[] } = {}) {
  const files = options.files ?? fixtureFiles();
  const stops: (() => Promise<void>)[] = [];
  let workers = 0;
  const runtime = new PlyformRuntime({
    manifest: options.manifest ?? (await manifestOf(files)),
    serviceBase: SERVICE,
    fetcher: new ResourceFetcher({ fetch: memoryFetch(files, options.log), cache: async () => null }),
    createWorker: () => {
      workers += 1;
      return inThreadWorker(stops);
    },
    buildTimeoutMs: options.buildTimeoutMs,
    startTimeoutMs: options.startTimeoutMs,
  });
  return { runtime, workers: () => workers, stop: () => Promise.all(stops.map((stop) => stop())), url: (name: string) => runtimeUrl(SERVICE, name) };
}

export function fixtureTemplate(values: Record<string, unknown> = {}): Record<string, unknown> {
  const all = { text: 'Xin chào', width: 20, base_color: '#ffffff', accent_color: '#d62828', ...values };
  return {
    schemaVersion: 1,
    renderer: 'plyform',
    app: 'maker',
    id: '4f6b1f0e-8d59-4a53-9d7c-1a2b3c4d5e6f',
    revision: 0,
    name: 'Bảng tên thử',
    parameters: { version: 1, kind: 'poster', variant: 'classic', values: all, defaultValues: { ...all }, colorMap: {} },
    templateConfig: {
      version: 1,
      groups: [
        {
          label: 'Nội dung',
          fields: [
            { path: 'parameters.values.text', label: 'Chữ', type: 'text', maxLength: 40 },
            { path: 'parameters.values.width', label: 'Rộng', type: 'number', min: 5, max: 100 },
            { path: 'parameters.values.base_color', label: 'Màu nền', type: 'color' },
            { path: 'parameters.values.accent_color', label: 'Màu chữ', type: 'color' },
          ],
        },
      ],
    },
  };
}
