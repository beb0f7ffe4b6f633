// The downloaded SCAD runtime: the OpenSCAD WebAssembly build and its font,
// fetched once while the page lives from the template-runtime folder of the
// service address, kept in the cache store "brelvo-scad-runtime-v1", and
// used only when its SHA-256 digest is the one built into the page.
import { SERVICE_BASE_URL } from '../config';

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

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as BufferSource));
  return [...digest].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

async function openCache(): Promise<Cache | null> {
  try {
    return typeof caches === 'undefined' ? null : await caches.open(RUNTIME_CACHE);
  } catch {
    return null;
  }
}

async function fromCache(cache: Cache | null, url: string, file: RuntimeFile): Promise<Uint8Array | null> {
  try {
    const hit = await cache?.match(url);
    if (!hit) return null;
    const bytes = new Uint8Array(await hit.arrayBuffer());
    return bytes.byteLength <= file.cap && (await sha256Hex(bytes)) === file.sha256 ? bytes : null;
  } catch {
    return null;
  }
}

// Reads the body, cancelling it as soon as it passes the cap.
async function readCapped(response: Response, cap: number): Promise<Uint8Array> {
  const reader = response.body!.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > cap) {
      await reader.cancel().catch(() => {});
      throw new Error(RUNTIME_TOO_LARGE);
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return bytes;
}

async function download(url: string, file: RuntimeFile): Promise<Uint8Array> {
  let response: Response;
  try {
    response = await fetch(url, { cache: 'no-store', credentials: 'omit', signal: AbortSignal.timeout(RUNTIME_TIMEOUT_MS) });
  } catch {
    throw new Error(RUNTIME_NOT_LOADED);
  }
  if (!response.ok) throw new Error(RUNTIME_NOT_LOADED);
  if (!response.body) throw new Error(RUNTIME_NO_BODY);
  let bytes: Uint8Array;
  try {
    bytes = await readCapped(response, file.cap);
  } catch (failure) {
    if (failure instanceof Error && failure.message === RUNTIME_TOO_LARGE) throw failure;
    throw new Error(RUNTIME_NOT_LOADED);
  }
  if (!file.sha256 || (await sha256Hex(bytes)) !== file.sha256) throw new Error(RUNTIME_WRONG);
  return bytes;
}

export async function fetchRuntimeFile(file: RuntimeFile, base: string = SERVICE_BASE_URL): Promise<Uint8Array> {
  const url = runtimeUrl(file.name, base);
  const cache = await openCache();
  const cached = await fromCache(cache, url, file);
  if (cached) return cached;
  const bytes = await download(url, file);
  try {
    await cache?.put(url, new Response(bytes as BodyInit, { headers: { 'Content-Type': 'application/octet-stream' } }));
  } catch {
    // A full or unavailable cache only costs a download next time.
  }
  return bytes;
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
