// Build SCAD, page side: the checked template and the runtime go to a scad
// worker started for this build alone; the first of its answer, its error,
// the abort signal or 60 s settles the build, and the worker is terminated
// at once either way.
import type { ScadMeshResult } from './scadMesh';
import type { ScadFormat } from './scadRun';
import { loadScadRuntime, type ScadRuntime } from './scadRuntime';
import { checkScadTemplate, colourKeysOf } from './scadTemplate';

export const BUILD_CANCELLED = 'Đã hủy';
export const BUILD_FAILED = 'Không dựng được mẫu.';
export const BUILD_TIMED_OUT = 'Mẫu vượt thời gian dựng 60 giây.';
export const BUILD_TIMEOUT_MS = 60_000;

export interface WorkerLike {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
  terminate(): void;
}

export interface BuildDeps {
  runtime: () => Promise<ScadRuntime>;
  startWorker: () => WorkerLike;
  timeoutMs: number;
}

function startScadWorker(): WorkerLike {
  return new Worker(new URL('./scad-worker.ts', import.meta.url), { type: 'module', name: 'scad-worker' });
}

const DEFAULT_DEPS: BuildDeps = { runtime: () => loadScadRuntime(), startWorker: startScadWorker, timeoutMs: BUILD_TIMEOUT_MS };

export function cancelledError(): Error {
  const error = new Error(BUILD_CANCELLED);
  error.name = 'AbortError';
  return error;
}

export function isCancelled(failure: unknown): boolean {
  return failure instanceof Error && failure.name === 'AbortError';
}

export function buildScad(template: unknown, format: 'stl', signal?: AbortSignal, deps?: Partial<BuildDeps>): Promise<ScadMeshResult>;
export function buildScad(template: unknown, format: '3mf', signal?: AbortSignal, deps?: Partial<BuildDeps>): Promise<{ bytes: Uint8Array }>;
export async function buildScad(template: unknown, format: ScadFormat, signal?: AbortSignal, overrides: Partial<BuildDeps> = {}): Promise<ScadMeshResult | { bytes: Uint8Array }> {
  const deps = { ...DEFAULT_DEPS, ...overrides };
  const checked = checkScadTemplate(template);
  if (signal?.aborted) throw cancelledError();
  const runtime = await deps.runtime();
  if (signal?.aborted) throw cancelledError();
  const worker = deps.startWorker();
  return new Promise((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const settle = (finish: () => void) => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      finish();
    };
    const onAbort = () => settle(() => reject(cancelledError()));
    signal?.addEventListener('abort', onAbort, { once: true });
    timer = setTimeout(() => settle(() => reject(new Error(BUILD_TIMED_OUT))), deps.timeoutMs);
    worker.onmessage = (event) => {
      const answer = event.data as { error?: unknown };
      if (answer && typeof answer.error === 'string') settle(() => reject(new Error(answer.error as string || BUILD_FAILED)));
      else settle(() => resolve(answer as ScadMeshResult | { bytes: Uint8Array }));
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      settle(() => reject(new Error(event.message || BUILD_FAILED)));
    };
    // The runtime stays with the page for the next build: the worker gets copies.
    const wasm = runtime.wasm.slice();
    const font = runtime.font.slice();
    worker.postMessage(
      { source: checked.scad.source, values: checked.scad.values, files: checked.scad.files, wasm, font, format, colorKeys: colourKeysOf(checked.scad.defaultValues) },
      [wasm.buffer, font.buffer],
    );
  });
}
