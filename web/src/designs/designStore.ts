// The page's design store: the record built from a studio's document, and
// storing, listing and loading records through the native commands on the
// desktop or the browser's own database "kestrum-full-designs" otherwise.
import { checkDocument as checkManufacturingDocument } from '../manufacturing/characterDesign';
import { validateDocument } from '../maker/makerDocument';
import { heldPictureBytes } from '../maker/pictureBytes';
import { invokeCommand, isDesktopHost } from '../native/bridge';
import { JsonWithBytes } from '../native/ipc';
import { validateTextDocument } from '../text/textDocument';

export type DesignKind = 'maker' | 'text' | 'manufacturing';

export interface DesignSummary {
  kind: DesignKind;
  id: string;
  revision: number;
  name: string;
  updatedAt: string;
}

export interface DesignRecord extends DesignSummary {
  document: Record<string, unknown>;
}

export const DESIGN_INVALID = 'Thiết kế không hợp lệ';
export const DESIGN_METADATA_INVALID = 'Metadata thiết kế không hợp lệ';
export const DESIGN_NOT_FOUND = 'Không tìm thấy thiết kế';
export const DESIGN_STORAGE_UNAVAILABLE = 'Không truy cập được bộ nhớ thiết kế';

export const DESIGN_DB = 'kestrum-full-designs';
export const DESIGN_DB_VERSION = 2;
export const MAX_LISTED_DESIGNS = 500;

const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Each kind's document passes its studio's own rules and is stored in its
// normalised form, so a record the page writes or reads back is always one
// that its studio can open.
type Normaliser = (document: Record<string, unknown>) => { document: Record<string, unknown>; name: string };

const NORMALISERS: Record<DesignKind, Normaliser> = {
  maker: (document) => {
    const checked = validateDocument(document) as unknown as Record<string, unknown>;
    return { document: checked, name: String(checked.fileName) };
  },
  text: (document) => {
    const checked = validateTextDocument(document) as unknown as Record<string, unknown>;
    return { document: checked, name: String(checked.name) };
  },
  manufacturing: (document) => {
    const checked = checkManufacturingDocument(document) as unknown as Record<string, unknown>;
    return { document: checked, name: String(checked.product) };
  },
};

export function isDesignKind(kind: unknown): kind is DesignKind {
  return kind === 'maker' || kind === 'text' || kind === 'manufacturing';
}

export function buildDesignRecord(kind: DesignKind, document: unknown, now: () => Date = () => new Date()): DesignRecord {
  if (!isObject(document) || !isDesignKind(kind)) throw new Error(DESIGN_INVALID);
  const revision = document.revision;
  // A text design's own rules check its metadata too, with their own message.
  if (
    kind !== 'text' &&
    (document.schemaVersion !== 1 ||
    typeof document.id !== 'string' ||
    !UUID.test(document.id) ||
    typeof revision !== 'number' ||
    !Number.isSafeInteger(revision) ||
    revision < 0)
  ) {
    throw new Error(DESIGN_METADATA_INVALID);
  }
  const normalised = NORMALISERS[kind](document);
  return {
    kind,
    id: String(normalised.document.id),
    revision: Number(normalised.document.revision),
    name: normalised.name,
    updatedAt: now().toISOString(),
    document: normalised.document,
  };
}

function summaryOf(record: DesignRecord): DesignSummary {
  const { kind, id, revision, name, updatedAt } = record;
  return { kind, id, revision, name, updatedAt };
}

const keyOf = (kind: string, id: string) => `${kind}:${id}`;

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error(DESIGN_STORAGE_UNAVAILABLE));
  });
}

// Opens the database at version 2. From an older version it creates
// "designs" when missing and "metadata", and copies every stored design,
// without its document, into "metadata".
export function openDesignDatabase(factory: IDBFactory | undefined = globalThis.indexedDB): Promise<IDBDatabase> {
  if (!factory) return Promise.reject(new Error(DESIGN_STORAGE_UNAVAILABLE));
  return new Promise((resolve, reject) => {
    let opening: IDBOpenDBRequest;
    try {
      opening = factory.open(DESIGN_DB, DESIGN_DB_VERSION);
    } catch {
      reject(new Error(DESIGN_STORAGE_UNAVAILABLE));
      return;
    }
    opening.onupgradeneeded = () => {
      const db = opening.result;
      const tx = opening.transaction!;
      const designs = db.objectStoreNames.contains('designs') ? tx.objectStore('designs') : db.createObjectStore('designs', { keyPath: 'key' });
      if (db.objectStoreNames.contains('metadata')) return;
      const metadata = db.createObjectStore('metadata', { keyPath: 'key' });
      const cursor = designs.openCursor();
      cursor.onsuccess = () => {
        const at = cursor.result;
        if (!at) return;
        const { document: _document, ...summary } = at.value as DesignRecord & { key: string };
        metadata.put(summary);
        at.continue();
      };
    };
    opening.onsuccess = () => resolve(opening.result);
    opening.onerror = () => reject(new Error(DESIGN_STORAGE_UNAVAILABLE));
    opening.onblocked = () => reject(new Error(DESIGN_STORAGE_UNAVAILABLE));
  });
}

export interface BrowserDesignStore {
  put(record: DesignRecord): Promise<void>;
  list(): Promise<DesignSummary[]>;
  get(kind: DesignKind, id: string): Promise<DesignRecord | undefined>;
}

export function browserDesignStore(factory?: IDBFactory): BrowserDesignStore {
  const withDb = async <T>(work: (db: IDBDatabase) => Promise<T>): Promise<T> => {
    const db = await openDesignDatabase(factory ?? globalThis.indexedDB);
    try {
      return await work(db);
    } finally {
      db.close();
    }
  };
  return {
    put: (record) =>
      withDb(async (db) => {
        const tx = db.transaction(['designs', 'metadata'], 'readwrite');
        const key = keyOf(record.kind, record.id);
        tx.objectStore('designs').put({ ...record, key });
        tx.objectStore('metadata').put({ ...summaryOf(record), key });
        await done(tx);
      }),
    list: () =>
      withDb(async (db) => {
        const tx = db.transaction('metadata', 'readonly');
        const all = (await request(tx.objectStore('metadata').getAll())) as Array<DesignSummary & { key?: string }>;
        const summaries = all.map(({ key: _key, ...summary }) => summary as DesignSummary);
        summaries.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
        return summaries.slice(0, MAX_LISTED_DESIGNS);
      }),
    get: (kind, id) =>
      withDb(async (db) => {
        const tx = db.transaction('designs', 'readonly');
        const found = (await request(tx.objectStore('designs').get(keyOf(kind, id)))) as (DesignRecord & { key?: string }) | undefined;
        return found;
      }),
  };
}

let browserStore: BrowserDesignStore | null = null;
function browser(): BrowserDesignStore {
  browserStore ??= browserDesignStore();
  return browserStore;
}

// For tests: another browser store (or the default again with null).
export function setBrowserDesignStore(store: BrowserDesignStore | null): void {
  browserStore = store;
}

// The picture of the last record this page stored on the desktop: a later
// checkpoint of the same design with the same picture sends an empty
// picture text and names that revision (`pictureFrom`) instead of the
// megabytes of the picture each time. A desktop whose stored record is no
// longer that one answers DESIGN_PICTURE_NOT_HELD; the record then goes
// whole.
interface StoredPicture {
  kind: DesignKind;
  id: string;
  revision: number;
  width: unknown;
  height: unknown;
  rgba: string;
}

export const DESIGN_PICTURE_NOT_HELD = 'DESIGN_PICTURE_NOT_HELD';
let storedPicture: StoredPicture | null = null;

// For tests: forgets the picture the desktop was last sent.
export function forgetStoredPicture(): void {
  storedPicture = null;
}

function pictureOf(record: DesignRecord): { width: unknown; height: unknown; rgba: string } | null {
  const source = record.document.source;
  return isObject(source) && typeof source.rgba === 'string' && source.rgba.length > 0
    ? { width: source.width, height: source.height, rgba: source.rgba }
    : null;
}

function withoutPicture(record: DesignRecord): DesignRecord {
  const source = record.document.source as Record<string, unknown>;
  return { ...record, document: { ...record.document, source: { ...source, rgba: '' } } };
}

function refusedFor(failure: unknown, code: string): boolean {
  return isObject(failure) && failure.code === code;
}

// A whole record; a picture the page read itself travels as its bytes
// beside the record, the desktop receiving the same arguments.
function wholeRecord(record: DesignRecord, picture: { rgba: string } | null): Record<string, unknown> | JsonWithBytes {
  const bytes = picture ? heldPictureBytes(picture.rgba) : null;
  if (!bytes) return { record };
  return new JsonWithBytes(JSON.stringify({ record: withoutPicture(record) }), 'record.document.source.rgba', bytes);
}

async function checkpointOnDesktop(record: DesignRecord): Promise<void> {
  const picture = pictureOf(record);
  const kept = storedPicture;
  const same =
    picture && kept && kept.kind === record.kind && kept.id === record.id && kept.width === picture.width && kept.height === picture.height && kept.rgba === picture.rgba;
  let written = false;
  if (same) {
    try {
      await invokeCommand('checkpoint_design', { record: withoutPicture(record), pictureFrom: kept.revision });
      written = true;
    } catch (failure) {
      if (!refusedFor(failure, DESIGN_PICTURE_NOT_HELD)) throw failure;
    }
  }
  if (!written) {
    storedPicture = null;
    await invokeCommand('checkpoint_design', wholeRecord(record, picture));
  }
  storedPicture = picture ? { kind: record.kind, id: record.id, revision: record.revision, ...picture } : null;
}

export async function checkpointDesign(kind: DesignKind, document: unknown): Promise<void> {
  const record = buildDesignRecord(kind, document);
  if (isDesktopHost()) {
    await checkpointOnDesktop(record);
    return;
  }
  await browser().put(record);
}

export async function listDesigns(): Promise<DesignSummary[]> {
  if (isDesktopHost()) return (await invokeCommand('list_designs')) as DesignSummary[];
  return browser().list();
}

export async function loadDesign(kind: DesignKind, id: string): Promise<Record<string, unknown>> {
  let record: unknown;
  if (isDesktopHost()) {
    record = await invokeCommand('load_design', { kind, id });
  } else {
    record = await browser().get(kind, id);
    if (!record) throw new Error(DESIGN_NOT_FOUND);
  }
  const document = isObject(record) ? record.document : undefined;
  return buildDesignRecord(kind, document).document;
}

// The newest stored design of a kind, or of those designs of the kind that
// `accepts` keeps (the keycap and the timetable pages share one kind and
// each restores its own products, which the record names).
export async function newestDesign(kind: DesignKind, accepts: (summary: DesignSummary) => boolean = () => true): Promise<Record<string, unknown> | null> {
  const first = (await listDesigns()).find((summary) => summary.kind === kind && accepts(summary));
  return first ? loadDesign(kind, first.id) : null;
}
