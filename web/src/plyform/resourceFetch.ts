// Downloads of the template runtime's files (model program, its module,
// the WebAssembly module, the catalogue, fonts): a file is used only when
// its length and SHA-256 digest equal the expected ones. Checked copies
// are kept in the page's cache store for the next start; one shared
// promise per name and digest, forgotten when it fails.

export const CACHE_STORE = 'brelvo-plyform-runtime-v1';
export const FETCH_TIMEOUT_MS = 45_000;

export const NOT_LOADED = 'Chưa tải được tài nguyên mẫu. Kiểm tra kết nối rồi thử lại.';
export const NO_BODY = 'Tài nguyên không đầy đủ.';
export const TOO_LONG = 'Tài nguyên mẫu vượt giới hạn.';
export const WRONG_FILE = 'Tài nguyên mẫu chưa tải đúng.';

export interface ResourceCache {
  match(url: string): Promise<Uint8Array | undefined>;
  put(url: string, bytes: Uint8Array): Promise<void>;
}

export interface FetchDeps {
  fetch: typeof fetch;
  cache: () => Promise<ResourceCache | null>;
  timeoutMs?: number;
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes as unknown as ArrayBuffer);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

async function matches(bytes: Uint8Array, digest: string, length: number): Promise<boolean> {
  return bytes.byteLength === length && (await sha256Hex(bytes)) === digest;
}

// The page's cache store, or null where the page has none (an insecure
// origin, a browser without it): the files are then fetched every start.
export async function browserCache(): Promise<ResourceCache | null> {
  if (typeof caches === 'undefined') return null;
  try {
    const store = await caches.open(CACHE_STORE);
    return {
      async match(url) {
        const hit = await store.match(url);
        return hit ? new Uint8Array(await hit.arrayBuffer()) : undefined;
      },
      async put(url, bytes) {
        await store.put(url, new Response(bytes as BlobPart, { headers: { 'Content-Type': 'application/octet-stream' } }));
      },
    };
  } catch {
    return null;
  }
}

// Reads the body and cancels the download as soon as it passes the length.
async function readExact(response: Response, length: number): Promise<Uint8Array> {
  const reader = response.body?.getReader();
  if (!reader) throw new Error(NO_BODY);
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > length) {
      await reader.cancel().catch(() => {});
      throw new Error(TOO_LONG);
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

async function download(deps: FetchDeps, url: string, digest: string, length: number): Promise<Uint8Array> {
  const cache = await deps.cache().catch(() => null);
  const cached = await cache?.match(url).catch(() => undefined);
  if (cached && (await matches(cached, digest, length))) return cached;

  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), deps.timeoutMs ?? FETCH_TIMEOUT_MS);
  let bytes: Uint8Array;
  try {
    let response: Response;
    try {
      response = await deps.fetch(url, { cache: 'no-store', credentials: 'omit', signal: controller.signal });
    } catch {
      throw new Error(NOT_LOADED);
    }
    if (!response.ok) throw new Error(NOT_LOADED);
    try {
      bytes = await readExact(response, length);
    } catch (failure) {
      if (failure instanceof Error && (failure.message === NO_BODY || failure.message === TOO_LONG)) throw failure;
      throw new Error(NOT_LOADED);
    }
  } finally {
    clearTimeout(timer);
  }
  if (!(await matches(bytes, digest, length))) throw new Error(WRONG_FILE);
  await cache?.put(url, bytes).catch(() => {});
  return bytes;
}

export class ResourceFetcher {
  private readonly pending = new Map<string, Promise<Uint8Array>>();

  constructor(private readonly deps: FetchDeps) {}

  fetch(url: string, digest: string, length: number): Promise<Uint8Array> {
    const key = `${url}\n${digest}`;
    let promise = this.pending.get(key);
    if (!promise) {
      promise = download(this.deps, url, digest, length);
      this.pending.set(key, promise);
      promise.catch(() => {
        if (this.pending.get(key) === promise) this.pending.delete(key);
      });
    }
    return promise;
  }
}
