// Downloads of the template runtime's files (model program, its module,
// the WebAssembly module, the catalogue, fonts): a file is used only when
// its length and SHA-256 digest equal the expected ones. Checked copies
// are kept in the page's cache store for the next start; one shared
// promise per name and digest, forgotten when it fails.
import { browserCache as sharedBrowserCache, cachedDownload, sha256Hex, type ResourceCache } from '../net/checkedDownload';

export const CACHE_STORE = 'brelvo-plyform-runtime-v1';
export const FETCH_TIMEOUT_MS = 45_000;

export const NOT_LOADED = 'Chưa tải được tài nguyên mẫu. Kiểm tra kết nối rồi thử lại.';
export const NO_BODY = 'Tài nguyên không đầy đủ.';
export const TOO_LONG = 'Tài nguyên mẫu vượt giới hạn.';
export const WRONG_FILE = 'Tài nguyên mẫu chưa tải đúng.';

export type { ResourceCache };
export { sha256Hex };

export interface FetchDeps {
  fetch: typeof fetch;
  cache: () => Promise<ResourceCache | null>;
  timeoutMs?: number;
}

export function browserCache(): Promise<ResourceCache | null> {
  return sharedBrowserCache(CACHE_STORE);
}

async function download(deps: FetchDeps, url: string, digest: string, length: number): Promise<Uint8Array> {
  return cachedDownload({
    fetch: deps.fetch,
    cache: await deps.cache().catch(() => null),
    url,
    cap: length,
    timeoutMs: deps.timeoutMs ?? FETCH_TIMEOUT_MS,
    messages: { notLoaded: NOT_LOADED, tooLarge: TOO_LONG, noBody: NO_BODY },
    accept: async (bytes) => bytes.byteLength === length && (await sha256Hex(bytes)) === digest,
    wrongFile: WRONG_FILE,
  });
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
