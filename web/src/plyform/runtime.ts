// The page side of the template builds: starts the adapter worker once
// with the checked runtime files, and builds a template (catalogue lookup,
// parameter merge, fonts, social links) with a time-out of 60 s. A fatal
// message, a worker error or a start time-out resets the worker and fails
// every pending build; the downloaded files stay for the next start.
import manifestFile from 'virtual:plyform-manifest';
import { SERVICE_BASE_URL } from '../config';
import type { TemplateResult } from './adapterCore';
import { checkPlyformTemplate, colourKeys, isPlainObject, type PlyformTemplate } from './plyformTemplate';
import { browserCache, ResourceFetcher, WRONG_FILE } from './resourceFetch';
import { CATALOG_FILE, DEPENDENCY_FILE, PROGRAM_FILE, runtimeUrl, WASM_FILE, type FontEntry, type RuntimeManifest } from './runtimeManifest';

export const START_TIMEOUT = 'Bộ dựng vượt thời gian khởi động.';
export const WORKER_STOPPED = 'Bộ dựng đã dừng.';
export const NOT_IN_RUNTIME = 'Mẫu không có trong bộ dựng này.';
export const FONT_UNSUPPORTED = 'Font chưa được hỗ trợ.';
export const BUILD_TIMEOUT = 'Mẫu vượt thời gian dựng 60 giây.';
export const WORKER_RESTARTED = 'Bộ dựng đã khởi động lại.';
export const CANCELLED = 'Đã hủy';

export const START_TIMEOUT_MS = 60_000;
export const BUILD_TIMEOUT_MS = 60_000;

export interface WorkerLike {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export interface RuntimeDeps {
  manifest: RuntimeManifest;
  serviceBase: string;
  fetcher: ResourceFetcher;
  createWorker: () => WorkerLike;
  startTimeoutMs?: number;
  buildTimeoutMs?: number;
}

export function abortError(): DOMException {
  return new DOMException(CANCELLED, 'AbortError');
}

export function isAbortError(failure: unknown): boolean {
  return failure instanceof Error || failure instanceof DOMException ? (failure as Error).name === 'AbortError' : false;
}

interface Pending {
  resolve: (result: TemplateResult) => void;
  reject: (failure: Error) => void;
}

interface Started {
  worker: WorkerLike;
  ready: Promise<void>;
}

interface Catalog {
  defaults: Record<string, unknown>;
  catalog: Record<string, unknown>;
}

const TEXT = new TextDecoder();

// Kinds whose variants print a second text in its own font.
function needsInfoFont(kind: string, variant: string): boolean {
  return (kind === 'qr' && variant.startsWith('sign-')) || (kind === 'keychain' && variant === 'monogram');
}

// Entry i of a JSON list of social links takes its address from the value
// "social_url_" + i; a malformed list stays as it is.
export function withSocialUrls(params: Record<string, unknown>): void {
  if (typeof params.socialLinks !== 'string') return;
  let links: unknown;
  try {
    links = JSON.parse(params.socialLinks);
  } catch {
    return;
  }
  if (!Array.isArray(links)) return;
  const next = links.map((link, i) => {
    const url = params[`social_url_${i}`];
    return isPlainObject(link) && typeof url === 'string' ? { ...link, url } : link;
  });
  params.socialLinks = JSON.stringify(next);
}

export class PlyformRuntime {
  private started: Started | null = null;
  private readonly pending = new Map<string, Pending>();
  private catalog: Promise<Catalog> | null = null;

  constructor(private readonly deps: RuntimeDeps) {}

  get manifest(): RuntimeManifest {
    return this.deps.manifest;
  }

  fonts(): FontEntry[] {
    return this.deps.manifest.fonts;
  }

  resource(name: string): Promise<Uint8Array> {
    const entry = this.deps.manifest.resources.find((resource) => resource.name === name);
    if (!entry) return Promise.reject(new Error(WRONG_FILE));
    return this.deps.fetcher.fetch(runtimeUrl(this.deps.serviceBase, name), entry.sha256, entry.bytes);
  }

  private font(entry: FontEntry): Promise<Uint8Array> {
    return this.deps.fetcher.fetch(runtimeUrl(this.deps.serviceBase, entry.file), entry.sha256, entry.bytes);
  }

  private readCatalog(): Promise<Catalog> {
    if (!this.catalog) {
      const loading = this.resource(CATALOG_FILE).then((bytes) => {
        const parsed: unknown = JSON.parse(TEXT.decode(bytes));
        if (!isPlainObject(parsed) || !isPlainObject(parsed.defaults) || !isPlainObject(parsed.catalog)) throw new Error(NOT_IN_RUNTIME);
        return parsed as unknown as Catalog;
      });
      this.catalog = loading;
      loading.catch(() => {
        if (this.catalog === loading) this.catalog = null;
      });
    }
    return this.catalog;
  }

  // Fails the pending builds, stops the worker and forgets it.
  reset(message: string): void {
    const started = this.started;
    this.started = null;
    started?.worker?.terminate();
    const failed = [...this.pending.values()];
    this.pending.clear();
    for (const entry of failed) entry.reject(new Error(message));
  }

  private answer(started: Started, data: unknown, ready: () => void, fatal: (message: string) => void): void {
    if (this.started !== started || !isPlainObject(data)) return;
    if (data.ready === true) return ready();
    if (typeof data.fatal === 'string') return fatal(data.fatal || WORKER_STOPPED);
    if (typeof data.requestId !== 'string') return;
    const entry = this.pending.get(data.requestId);
    if (!entry) return;
    this.pending.delete(data.requestId);
    if (isPlainObject(data.result)) entry.resolve(data.result as unknown as TemplateResult);
    else entry.reject(new Error(typeof data.error === 'string' && data.error ? data.error : WORKER_STOPPED));
  }

  // Starts the adapter worker once; a failed start is forgotten.
  start(): Promise<WorkerLike> {
    if (this.started) return this.started.ready.then(() => this.started!.worker);
    const files = Promise.all([this.resource(PROGRAM_FILE), this.resource(DEPENDENCY_FILE), this.resource(WASM_FILE)]);
    const started = {} as Started;
    started.ready = (async () => {
      const [program, dependency, wasm] = await files;
      if (this.started !== started) throw new Error(WORKER_RESTARTED);
      await new Promise<void>((resolve, reject) => {
        const fail = (message: string) => {
          clearTimeout(timer);
          if (this.started === started) this.reset(message);
          reject(new Error(message));
        };
        const timer = setTimeout(() => fail(START_TIMEOUT), this.deps.startTimeoutMs ?? START_TIMEOUT_MS);
        const worker = this.deps.createWorker();
        started.worker = worker;
        worker.onmessage = (event) =>
          this.answer(
            started,
            event.data,
            () => {
              clearTimeout(timer);
              resolve();
            },
            fail,
          );
        worker.onerror = (event) => {
          event.preventDefault?.();
          fail(event.message || WORKER_STOPPED);
        };
        // The bytes stay in the shared downloads: the worker gets copies.
        worker.postMessage({ type: 'init', source: TEXT.decode(program), dependency: TEXT.decode(dependency), wasm: wasm.slice() });
      });
    })();
    this.started = started;
    started.ready.catch(() => {
      if (this.started === started) this.reset(WORKER_STOPPED);
    });
    return started.ready.then(() => started.worker);
  }

  async build(document: unknown, signal?: AbortSignal): Promise<TemplateResult> {
    const template: PlyformTemplate = checkPlyformTemplate(document);
    if (signal?.aborted) throw abortError();
    const { kind, variant, values, colorMap } = template.parameters;
    const catalog = await this.readCatalog();
    const variants = catalog.catalog[kind];
    const entry = Array.isArray(variants) ? variants.find((item) => isPlainObject(item) && item.id === variant) : undefined;
    if (!entry) throw new Error(NOT_IN_RUNTIME);
    const preset = isPlainObject(entry.preset) ? entry.preset : {};
    const params: Record<string, unknown> = { ...catalog.defaults, ...preset, ...values, kind, variant };
    const fonts = this.fonts();
    const main = fonts.find((font) => font.id === params.font);
    if (!main) throw new Error(FONT_UNSUPPORTED);
    const info = needsInfoFont(kind, variant) ? fonts.find((font) => font.id === params.infoFont) : undefined;
    const [mainBytes, infoBytes] = await Promise.all([this.font(main), info ? this.font(info) : Promise.resolve(undefined)]);
    const font = needsInfoFont(kind, variant) ? { main: mainBytes.slice(), info: (infoBytes ?? mainBytes).slice() } : mainBytes.slice();
    withSocialUrls(params);
    if (signal?.aborted) throw abortError();
    const worker = await this.start();
    if (signal?.aborted) throw abortError();
    return this.request(worker, { type: 'build', requestId: crypto.randomUUID(), params, values, font, colorMap, colorKeys: colourKeys(values) }, signal);
  }

  private request(worker: WorkerLike, message: { requestId: string } & Record<string, unknown>, signal?: AbortSignal): Promise<TemplateResult> {
    const { requestId } = message;
    return new Promise<TemplateResult>((resolve, reject) => {
      const done = () => {
        clearTimeout(timer);
        signal?.removeEventListener('abort', abort);
      };
      const abort = () => {
        if (!this.pending.delete(requestId)) return;
        done();
        worker.postMessage({ type: 'cancel', requestId });
        reject(abortError());
      };
      const timer = setTimeout(() => {
        if (!this.pending.delete(requestId)) return;
        done();
        worker.postMessage({ type: 'cancel', requestId });
        reject(new Error(BUILD_TIMEOUT));
        if (this.pending.size === 0) this.reset(WORKER_RESTARTED);
      }, this.deps.buildTimeoutMs ?? BUILD_TIMEOUT_MS);
      this.pending.set(requestId, {
        resolve: (result) => {
          done();
          resolve(result);
        },
        reject: (failure) => {
          done();
          reject(failure);
        },
      });
      signal?.addEventListener('abort', abort, { once: true });
      worker.postMessage(message);
    });
  }
}

let shared: PlyformRuntime | null = null;

function adapterWorker(): WorkerLike {
  return new Worker(new URL('./plyform-adapter-worker.ts', import.meta.url), { type: 'module', name: 'plyform-adapter-worker' }) as unknown as WorkerLike;
}

// The page's one runtime, fetching from the maker's service address.
export function plyformRuntime(): PlyformRuntime {
  shared ??= new PlyformRuntime({
    manifest: manifestFile,
    serviceBase: SERVICE_BASE_URL,
    fetcher: new ResourceFetcher({ fetch: (input, init) => globalThis.fetch(input, init), cache: browserCache }),
    createWorker: adapterWorker,
  });
  return shared;
}

export function setPlyformRuntime(runtime: PlyformRuntime | null): void {
  shared = runtime;
}
