// Checked downloads from the service host: fetched without credentials and
// without the browser's own cache, aborted after a time-out, read as a
// stream that is cancelled as soon as it passes a length cap, and (for
// files kept between starts) checked by SHA-256 before they are used or
// stored in the page's cache store. Every caller passes its own messages,
// so each download keeps the wording of the screen it serves.

export interface CappedFetchMessages {
  // The request failed, was refused, timed out or broke off.
  notLoaded: string;
  // The reply passed the cap.
  tooLarge: string;
  // The reply had no body to read; without it the body is read whole.
  noBody?: string;
}

export interface CappedFetch {
  fetch: typeof fetch;
  url: string;
  cap: number;
  timeoutMs: number;
  messages: CappedFetchMessages;
}

export interface ResourceCache {
  match(url: string): Promise<Uint8Array | undefined>;
  put(url: string, bytes: Uint8Array): Promise<void>;
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes as unknown as ArrayBuffer);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

// The page's cache store of that name, or null where the page has none (an
// insecure origin, a browser without it): the files are then fetched every
// start.
export async function browserCache(store: string): Promise<ResourceCache | null> {
  if (typeof caches === 'undefined') return null;
  try {
    const opened = await caches.open(store);
    return {
      async match(url) {
        const hit = await opened.match(url);
        return hit ? new Uint8Array(await hit.arrayBuffer()) : undefined;
      },
      async put(url, bytes) {
        await opened.put(url, new Response(bytes as BlobPart, { headers: { 'Content-Type': 'application/octet-stream' } }));
      },
    };
  } catch {
    return null;
  }
}

// Reads the body and cancels the download as soon as it passes the cap.
async function readCapped(response: Response, cap: number, messages: CappedFetchMessages): Promise<Uint8Array> {
  const reader = response.body?.getReader();
  if (!reader) {
    if (messages.noBody) throw new Error(messages.noBody);
    return new Uint8Array(await response.arrayBuffer()).slice(0, cap + 1);
  }
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > cap) {
      await reader.cancel().catch(() => {});
      throw new Error(messages.tooLarge);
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

// The reply's bytes, at most `cap` of them; any failure but the two named
// ones (no body, too long) is reported as "not loaded".
export async function fetchCapped(request: CappedFetch): Promise<Uint8Array> {
  const { messages } = request;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), request.timeoutMs);
  try {
    let response: Response;
    try {
      response = await request.fetch(request.url, { cache: 'no-store', credentials: 'omit', signal: controller.signal });
    } catch {
      throw new Error(messages.notLoaded);
    }
    if (!response.ok) throw new Error(messages.notLoaded);
    let bytes: Uint8Array;
    try {
      bytes = await readCapped(response, request.cap, messages);
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : '';
      if (message === messages.tooLarge || (messages.noBody && message === messages.noBody)) throw failure;
      throw new Error(messages.notLoaded);
    }
    if (bytes.byteLength > request.cap) throw new Error(messages.tooLarge);
    return bytes;
  } finally {
    clearTimeout(timer);
  }
}

export interface CachedDownload extends CappedFetch {
  cache: ResourceCache | null;
  // True when the bytes are the expected file (its digest, its length).
  accept: (bytes: Uint8Array) => Promise<boolean>;
  // Thrown when downloaded bytes are not the expected file.
  wrongFile: string;
}

// A checked copy from the cache store, else a download that is checked and
// then stored; a full or unavailable store only costs a download next time.
export async function cachedDownload(request: CachedDownload): Promise<Uint8Array> {
  const { cache, url } = request;
  const cached = await cache?.match(url).catch(() => undefined);
  if (cached && (await request.accept(cached).catch(() => false))) return cached;
  const bytes = await fetchCapped(request);
  if (!(await request.accept(bytes))) throw new Error(request.wrongFile);
  await cache?.put(url, bytes).catch(() => {});
  return bytes;
}
