// The downloaded SCAD runtime: the OpenSCAD WebAssembly build and its font,
// fetched once while the page lives from the template-runtime folder of the
// service address, kept in the cache store "brelvo-scad-runtime-v1", and
// used only when its SHA-256 digest is the one built into the page.
import { SERVICE_BASE_URL } from '../config';
import { browserCache, cachedDownload, sha256Hex } from '../net/checkedDownload';

export interface RuntimeFile {
  name: string;
  cap: number;
  sha256: string;
}

export interface ScadRuntime {
  wasm: Uint8Array;
  font: Uint8Array;
}

export const RUNTIME_CACHE = 'brelvo-scad-runtime-v1';
export const RUNTIME_NOT_LOADED = 'Chưa tải được bộ dựng mẫu. Kiểm tra kết nối rồi thử lại.';
export const RUNTIME_NO_BODY = 'Bộ dựng tải về không đầy đủ.';
export const RUNTIME_TOO_LARGE = 'Bộ dựng vượt giới hạn.';
export const RUNTIME_WRONG = 'Bộ dựng chưa tải đúng, vui lòng thử lại.';
export const RUNTIME_TIMEOUT_MS = 45_000;

export const SCAD_WASM = 'scad-20261008.wasm';
export const SCAD_FONT = 'scad-font.ttf';
const WASM_CAP = 16_777_216;
const FONT_CAP = 1_048_576;

function builtInDigest(name: string): string {
  const manifest = typeof __BRELVO_SCAD_RUNTIME__ === 'undefined' ? [] : __BRELVO_SCAD_RUNTIME__;
  return manifest.find((entry) => entry.file === name)?.sha256 ?? '';
}

export const RUNTIME_FILES: { wasm: RuntimeFile; font: RuntimeFile } = {
  wasm: { name: SCAD_WASM, cap: WASM_CAP, sha256: builtInDigest(SCAD_WASM) },
  font: { name: SCAD_FONT, cap: FONT_CAP, sha256: builtInDigest(SCAD_FONT) },
};

export function runtimeUrl(name: string, base: string = SERVICE_BASE_URL): string {
  return `${base.replace(/\/+$/, '')}/template-runtime/${name}`;
}

export { sha256Hex };

// A copy in the cache store is used only when it is the built-in file; an
// empty built-in digest (a page built without the runtime) accepts nothing.
export async function fetchRuntimeFile(file: RuntimeFile, base: string = SERVICE_BASE_URL): Promise<Uint8Array> {
  return cachedDownload({
    fetch: (input, init) => fetch(input, init),
    cache: await browserCache(RUNTIME_CACHE),
    url: runtimeUrl(file.name, base),
    cap: file.cap,
    timeoutMs: RUNTIME_TIMEOUT_MS,
    messages: { notLoaded: RUNTIME_NOT_LOADED, tooLarge: RUNTIME_TOO_LARGE, noBody: RUNTIME_NO_BODY },
    accept: async (bytes) => !!file.sha256 && bytes.byteLength <= file.cap && (await sha256Hex(bytes)) === file.sha256,
    wrongFile: RUNTIME_WRONG,
  });
}

let shared: Promise<ScadRuntime> | null = null;

// Both runtime files, once per page; a failed download is forgotten so the
// next build tries again.
export function loadScadRuntime(files = RUNTIME_FILES): Promise<ScadRuntime> {
  if (!shared) {
    const loading = Promise.all([fetchRuntimeFile(files.wasm), fetchRuntimeFile(files.font)]).then(([wasm, font]) => ({ wasm, font }));
    shared = loading;
    loading.catch(() => {
      if (shared === loading) shared = null;
    });
  }
  return shared;
}

export function forgetScadRuntime(): void {
  shared = null;
}
