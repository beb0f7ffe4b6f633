// System template packs: the small index naming the current pack, the
// pack itself (length and SHA-256 checked against the index), both fetched
// from the publisher's service host, checked template by template, kept
// for the page and stored in the browser database
// "brelvo-system-template-packs" for the next start.
import { SERVICE_BASE_URL } from '../config';
import { fetchCapped as fetchWithCap, sha256Hex } from '../net/checkedDownload';
import { TEMPLATE_APPS } from '../frame/registry';
import { checkPublishedProfiles, type PrintProfile } from '../template/printProfiles';
import { checkTemplateDocument, displayFix, isObject } from './templateDocument';

export interface SystemTemplate {
  id: string;
  app: string;
  name: string;
  description: string;
  category: string;
  previewUrl?: string;
  printProfiles?: PrintProfile[];
  document: Record<string, unknown>;
}

export interface TemplatePack {
  schemaVersion: 1;
  app: string;
  templates: SystemTemplate[];
}

export interface TemplatePackIndex {
  schemaVersion: number;
  app: string;
  bytes: number;
  file: string;
  sha256: string;
}

export const KIND_INVALID = 'Nhóm mẫu không hợp lệ.';
export const TOO_LARGE = 'Gói mẫu quá lớn.';
export const NOT_LOADED = 'Chưa tải được kho mẫu. Kiểm tra kết nối rồi thử lại.';
export const INDEX_INVALID = 'Danh mục kho mẫu không hợp lệ.';
export const PACK_INCOMPLETE = 'Gói mẫu tải về chưa đầy đủ. Hãy thử lại.';
export const PACK_WRONG_APP = 'Gói mẫu không phù hợp với ứng dụng.';
export const TEMPLATE_INFO_INVALID = 'Thông tin mẫu không hợp lệ.';
export const PREVIEW_INVALID = 'Ảnh minh họa mẫu không hợp lệ.';
export const PROFILES_FOREIGN = 'Hồ sơ in thử thuộc mẫu khác.';
export const PACK_OTHER_KIND = 'Gói mẫu chứa thiết kế thuộc nhóm khác.';

export const PACK_DB = 'brelvo-system-template-packs';
export const FETCH_TIMEOUT_MS = 15_000;
export const INDEX_CAP = 4_096;
export const PACK_CAP = 33_554_432;
const MAX_PREVIEW_CHARS = 2_097_152;

export function packName(app: string, kind?: string): string {
  return kind ? `plyform-${kind}` : app;
}

export function packFolder(app: string): string {
  return app === 'maker' ? 'v4/' : '';
}

export function cacheKey(app: string, kind?: string): string {
  return packFolder(app) + packName(app, kind);
}

// ---- Download ---------------------------------------------------------------

function fetchCapped(fetcher: typeof fetch, url: string, cap: number): Promise<Uint8Array> {
  return fetchWithCap({ fetch: fetcher, url, cap, timeoutMs: FETCH_TIMEOUT_MS, messages: { notLoaded: NOT_LOADED, tooLarge: TOO_LARGE } });
}

function checkIndex(value: unknown, app: string, name: string): TemplatePackIndex {
  const ok =
    isObject(value) &&
    [1, 2, 3, 4].includes(value.schemaVersion as number) &&
    value.app === app &&
    Number.isInteger(value.bytes) &&
    (value.bytes as number) >= 1 &&
    (value.bytes as number) <= PACK_CAP &&
    typeof value.file === 'string' &&
    value.file.length === name.length + 22 &&
    value.file.startsWith(`${name}-`) &&
    /^-[0-9a-f]{16}\.json$/.test(value.file.slice(name.length)) &&
    typeof value.sha256 === 'string' &&
    /^[0-9a-f]{64}$/.test(value.sha256);
  if (!ok) throw new Error(INDEX_INVALID);
  return value as unknown as TemplatePackIndex;
}

// ---- Pack checks ------------------------------------------------------------

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Every object whose only member is `templateBytes` stands for bytes.
export function decodeTemplateBytes(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(decodeTemplateBytes);
  if (isObject(value)) {
    const keys = Object.keys(value);
    if (keys.length === 1 && keys[0] === 'templateBytes' && typeof value.templateBytes === 'string') {
      try {
        return decodeBase64(value.templateBytes);
      } catch {
        throw new Error(TEMPLATE_INFO_INVALID);
      }
    }
    const out: Record<string, unknown> = {};
    for (const [key, member] of Object.entries(value)) out[key] = decodeTemplateBytes(member);
    return out;
  }
  return value;
}

function checkTemplate(value: unknown, app: string, seen: Set<string>, kind?: string): SystemTemplate {
  const info = () => new Error(TEMPLATE_INFO_INVALID);
  if (!isObject(value) || value.app !== app) throw info();
  const { id, name, description, category, previewUrl, printProfiles } = value;
  if (typeof id !== 'string' || !id.startsWith(`system:${app}:`) || seen.has(id)) throw info();
  seen.add(id);
  if (typeof name !== 'string' || !name.trim() || name.length > 100) throw info();
  if (typeof description !== 'string' || description.length > 500) throw info();
  if (typeof category !== 'string' || category.length > 100) throw info();
  if (previewUrl !== undefined) {
    const ok =
      typeof previewUrl === 'string' &&
      previewUrl.length <= MAX_PREVIEW_CHARS &&
      /^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/.test(previewUrl);
    if (!ok) throw new Error(PREVIEW_INVALID);
  }
  // Published test-print records pass the records' own rules and belong to
  // this template.
  const profiles = printProfiles === undefined ? undefined : checkPublishedProfiles(printProfiles, id);
  // The records' own message: a damaged record is not one of another template.
  if (profiles && !profiles.ok) throw new Error(profiles.error);
  const document = checkTemplateDocument(app, value.document);
  if (kind && !(document.renderer === 'plyform' && isObject(document.parameters) && document.parameters.kind === kind)) {
    throw new Error(PACK_OTHER_KIND);
  }
  const template: SystemTemplate = {
    id,
    app,
    name: displayFix(name),
    description: displayFix(description),
    category: displayFix(category),
    document,
  };
  if (previewUrl !== undefined) template.previewUrl = previewUrl as string;
  if (profiles?.ok) template.printProfiles = profiles.value;
  return template;
}

// Checks a decoded pack for an app (and template-app kind).
export function checkPack(value: unknown, app: string, kind?: string): TemplatePack {
  if (
    !isObject(value) ||
    value.schemaVersion !== 1 ||
    value.app !== app ||
    !Array.isArray(value.templates) ||
    value.templates.length < 1 ||
    value.templates.length > 500
  ) {
    throw new Error(PACK_WRONG_APP);
  }
  const seen = new Set<string>();
  const templates = value.templates.map((t) => checkTemplate(t, app, seen, kind));
  return { schemaVersion: 1, app, templates };
}

// ---- Stored packs -----------------------------------------------------------

export interface PackStore {
  read(key: string): Promise<unknown>;
  write(key: string, pack: TemplatePack): Promise<void>;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

export function browserPackStore(factory: () => IDBFactory | undefined = () => globalThis.indexedDB): PackStore {
  const open = (): Promise<IDBDatabase> => {
    const idb = factory();
    if (!idb) return Promise.reject(new Error(NOT_LOADED));
    const req = idb.open(PACK_DB, 1);
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains('packs')) req.result.createObjectStore('packs');
    };
    return request(req);
  };
  return {
    async read(key) {
      const db = await open();
      try {
        return await request(db.transaction('packs', 'readonly').objectStore('packs').get(key));
      } finally {
        db.close();
      }
    },
    async write(key, pack) {
      const db = await open();
      try {
        const tx = db.transaction('packs', 'readwrite');
        tx.objectStore('packs').put(pack, key);
        await new Promise<void>((resolve, reject) => {
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
          tx.onabort = () => reject(tx.error);
        });
      } finally {
        db.close();
      }
    },
  };
}

// ---- Loader -----------------------------------------------------------------

export interface SystemTemplateDeps {
  fetch: typeof fetch;
  store: PackStore;
  serviceBase: string;
}

export class SystemTemplateLoader {
  private readonly loaded = new Map<string, TemplatePack>();
  private readonly running = new Map<string, Promise<SystemTemplate[]>>();

  constructor(private readonly deps: SystemTemplateDeps) {}

  load(app: string, force = false, kind?: string): Promise<SystemTemplate[]> {
    if (kind !== undefined && (app !== 'maker' || !TEMPLATE_APPS.some((entry) => entry.kind === kind))) {
      return Promise.reject(new Error(KIND_INVALID));
    }
    const key = cacheKey(app, kind);
    const inPage = this.loaded.get(key);
    if (!force && inPage) return Promise.resolve(inPage.templates);
    const running = this.running.get(key);
    if (running) return running;
    const load = this.fetchPack(app, key, force, kind).finally(() => this.running.delete(key));
    this.running.set(key, load);
    return load;
  }

  private async fetchPack(app: string, key: string, force: boolean, kind?: string): Promise<SystemTemplate[]> {
    if (!force) {
      try {
        const stored = await this.deps.store.read(key);
        if (stored !== undefined) {
          const pack = checkPack(stored, app, kind);
          this.loaded.set(key, pack);
          return pack.templates;
        }
      } catch {
        // a stored pack that cannot be read or checked is fetched again
      }
    }
    const folder = packFolder(app);
    const name = packName(app, kind);
    const base = `${this.deps.serviceBase.replace(/\/+$/, '')}/template-libraries/${folder}`;
    const indexBytes = await fetchCapped(this.deps.fetch, `${base}${name}.json`, INDEX_CAP);
    let indexValue: unknown;
    try {
      indexValue = JSON.parse(new TextDecoder().decode(indexBytes));
    } catch {
      throw new Error(INDEX_INVALID);
    }
    const index = checkIndex(indexValue, app, name);
    let packBytes: Uint8Array;
    try {
      packBytes = await fetchCapped(this.deps.fetch, base + index.file, PACK_CAP);
    } catch (failure) {
      if (failure instanceof Error && failure.message === TOO_LARGE) throw new Error(PACK_INCOMPLETE);
      throw failure;
    }
    if (packBytes.byteLength !== index.bytes || (await sha256Hex(packBytes)) !== index.sha256) throw new Error(PACK_INCOMPLETE);
    let decoded: unknown;
    try {
      decoded = decodeTemplateBytes(JSON.parse(new TextDecoder().decode(packBytes)));
    } catch (failure) {
      if (failure instanceof Error && failure.message === TEMPLATE_INFO_INVALID) throw failure;
      throw new Error(PACK_WRONG_APP);
    }
    const pack = checkPack(decoded, app, kind);
    await this.deps.store.write(key, pack).catch(() => {});
    this.loaded.set(key, pack);
    return pack.templates;
  }
}

let sharedLoader: SystemTemplateLoader | null = null;

export function setSystemTemplateLoader(loader: SystemTemplateLoader | null): void {
  sharedLoader = loader;
}

export function loadSystemTemplates(app: string, force = false, kind?: string): Promise<SystemTemplate[]> {
  sharedLoader ??= new SystemTemplateLoader({
    fetch: (input, init) => globalThis.fetch(input, init),
    store: browserPackStore(),
    serviceBase: SERVICE_BASE_URL,
  });
  return sharedLoader.load(app, force, kind);
}
