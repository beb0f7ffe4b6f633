// The user's own templates, kept only in the browser database
// "brelvo-template-library": the document in "documents", its metadata in
// "metadata" (index "app"), both written or removed in one transaction so
// they never disagree.
import { checkTemplateDocument, displayFix, estimateSize, previewTextOf } from './templateDocument';

export interface OwnTemplate {
  id: string;
  app: string;
  name: string;
  description: string;
  category: 'Mẫu của tôi';
  previewText: string;
  createdAt: string;
}

export interface OwnTemplateEntry extends OwnTemplate {
  document: Record<string, unknown>;
}

export const OWN_DB = 'brelvo-template-library';
export const OWN_CATEGORY = 'Mẫu của tôi';
export const NAME_INVALID = 'Tên mẫu cần từ 1 đến 100 ký tự; mô tả tối đa 300 ký tự.';
export const TOO_BIG = 'Mẫu vượt 32 MB. Hãy giảm kích thước ảnh hoặc project.';
export const NOT_FOUND = 'Không tìm thấy mẫu';
const MAX_DOCUMENT_BYTES = 33_554_432;

let factory: () => IDBFactory | undefined = () => globalThis.indexedDB;

export function setOwnTemplateFactory(next: (() => IDBFactory | undefined) | null): void {
  factory = next ?? (() => globalThis.indexedDB);
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function finished(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error);
  });
}

function openLibrary(): Promise<IDBDatabase> {
  const idb = factory();
  if (!idb) return Promise.reject(new Error('Không mở được kho mẫu trên máy'));
  const req = idb.open(OWN_DB, 1);
  req.onupgradeneeded = () => {
    const db = req.result;
    if (!db.objectStoreNames.contains('documents')) db.createObjectStore('documents', { keyPath: 'id' });
    if (!db.objectStoreNames.contains('metadata')) db.createObjectStore('metadata', { keyPath: 'id' }).createIndex('app', 'app');
  };
  return request(req);
}

async function withLibrary<T>(work: (db: IDBDatabase) => Promise<T>): Promise<T> {
  const db = await openLibrary();
  try {
    return await work(db);
  } finally {
    db.close();
  }
}

function shown<T extends OwnTemplate>(entry: T): T {
  return { ...entry, name: displayFix(entry.name), description: displayFix(entry.description) };
}

export async function saveOwnTemplate(app: string, name: string, description: string, document: unknown, now = new Date()): Promise<OwnTemplate> {
  const trimmed = name.trim();
  if (!trimmed || trimmed.length > 100 || description.length > 300) throw new Error(NAME_INVALID);
  if (estimateSize(document) > MAX_DOCUMENT_BYTES) throw new Error(TOO_BIG);
  const checked = checkTemplateDocument(app, document);
  const meta: OwnTemplate = {
    id: crypto.randomUUID(),
    app,
    name: trimmed,
    description,
    category: OWN_CATEGORY,
    previewText: previewTextOf(checked),
    createdAt: now.toISOString(),
  };
  await withLibrary(async (db) => {
    const tx = db.transaction(['documents', 'metadata'], 'readwrite');
    tx.objectStore('documents').put({ ...meta, document: checked });
    tx.objectStore('metadata').put(meta);
    await finished(tx);
  });
  return meta;
}

export async function listOwnTemplates(app: string): Promise<OwnTemplate[]> {
  const list = await withLibrary((db) =>
    request(db.transaction('metadata', 'readonly').objectStore('metadata').index('app').getAll(app) as IDBRequest<OwnTemplate[]>),
  );
  return list.map(shown).sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
}

export async function readOwnTemplate(id: string): Promise<OwnTemplateEntry> {
  const entry = await withLibrary((db) => request(db.transaction('documents', 'readonly').objectStore('documents').get(id) as IDBRequest<OwnTemplateEntry | undefined>));
  if (!entry) throw new Error(NOT_FOUND);
  return shown(entry);
}

export async function deleteOwnTemplate(id: string): Promise<void> {
  await withLibrary(async (db) => {
    const tx = db.transaction(['documents', 'metadata'], 'readwrite');
    tx.objectStore('documents').delete(id);
    tx.objectStore('metadata').delete(id);
    await finished(tx);
  });
}
