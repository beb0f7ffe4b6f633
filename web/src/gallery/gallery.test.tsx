// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { createHash } from 'node:crypto';
import { strToU8, zipSync } from 'fflate';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
// @ts-expect-error the pack builder is a plain Node.js script
import { makerPack } from '../../../tools/template_packs/make-packs.mjs';
import { DEFAULT_TEXT, newDocument } from '../maker/makerDocument';
import { newTextDocument } from '../text/textDocument';
import { DEFAULT_CUSTOM_INPUT, DEFAULT_LEGACY_INPUT } from '../quote/quoteLogic';
import { RECORD_INVALID_TEXT } from '../template/printProfiles';
import { defaultPolicy, filterTemplates } from '../policy/experience';
import { deleteOwnTemplate, listOwnTemplates, NAME_INVALID, NOT_FOUND, readOwnTemplate, saveOwnTemplate, setOwnTemplateFactory, TOO_BIG } from './ownTemplates';
import {
  browserPackStore,
  INDEX_INVALID,
  KIND_INVALID,
  NOT_LOADED,
  PACK_INCOMPLETE,
  PACK_WRONG_APP,
  PREVIEW_INVALID,
  PROFILES_FOREIGN,
  setSystemTemplateLoader,
  SystemTemplateLoader,
  TEMPLATE_INFO_INVALID,
  TOO_LARGE,
  type PackStore,
  type TemplatePack,
} from './systemTemplates';
import { installGalleryFixture, systemTemplate } from './galleryFixture';
import { TemplateGallery } from './TemplateGallery';
import {
  checkTemplateDocument,
  displayFix,
  LABEL_PICTURE_INVALID,
  LABEL_SETTINGS_INVALID,
  openTemplateCopy,
  previewTextOf,
  TEMPLATE_DATA_INVALID,
  TEMPLATE_UNSUPPORTED_MEMBER,
  TEMPLATE_WRONG_APP,
  U1_FILE_INVALID,
  U1_SETTINGS_INVALID,
} from './templateDocument';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

const BASE = 'http://service.test';
// The smallest project the U1 converter opens: one model member.
const U1_PROJECT = zipSync({ '3D/3dmodel.model': strToU8('<model/>') });
const base64Of = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
const ID = '6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f';
// A maker design with its picture (8 × 8, 256 bytes), as the studio saves one.
const makerDesign = () => ({ ...newDocument(ID), source: { width: 8, height: 8, rgba: btoa('\0'.repeat(256)) } });

function packBytes(pack: unknown): Uint8Array {
  return new TextEncoder().encode(JSON.stringify(pack));
}

function indexOf(bytes: Uint8Array, app = 'maker', name = 'maker') {
  const sha256 = createHash('sha256').update(bytes).digest('hex');
  return { schemaVersion: 4, app, bytes: bytes.length, file: `${name}-${sha256.slice(0, 16)}.json`, sha256 };
}

// A service answering the files of a folder, counting requests.
function serviceOf(files: Record<string, Uint8Array | string>) {
  const requests: string[] = [];
  const fetcher = vi.fn(async (input: RequestInfo | URL) => {
    const url = String(input);
    requests.push(url);
    const path = url.slice(`${BASE}/template-libraries/`.length);
    const body = files[path];
    if (body === undefined) return new Response('{"error":"Không tìm thấy"}', { status: 404 });
    return new Response(body as BodyInit, { status: 200 });
  }) as unknown as typeof fetch;
  return { fetcher, requests };
}

function memoryStore(): PackStore & { packs: Map<string, unknown> } {
  const packs = new Map<string, unknown>();
  return {
    packs,
    read: async (key) => packs.get(key),
    write: async (key, pack) => {
      packs.set(key, structuredClone(pack));
    },
  };
}

function servedPack(pack: unknown, change: (index: Record<string, unknown>) => void = () => {}, app = 'maker') {
  const bytes = packBytes(pack);
  const folder = app === 'maker' ? 'v4/' : '';
  const index: Record<string, unknown> = indexOf(bytes, app, app);
  const file = index.file as string;
  change(index);
  return serviceOf({ [`${folder}${app}.json`]: JSON.stringify(index), [`${folder}${file}`]: bytes });
}

// A published test-print record of a template.
function record(templateId: string) {
  return { id: 'r1', templateId, printer: 'P1S', material: 'PLA', nozzle: 0.4, layer: 0.2, clearance: 0.3, result: 'passed', notes: '', date: '2026-01-02T03:04:05.000Z' };
}

function onePack(app: string, document: Record<string, unknown>) {
  return { schemaVersion: 1, app, templates: [{ id: `system:${app}:0`, app, name: 'Mẫu', description: '', category: 'Nhóm', document }] };
}

const textPack = (patch: Record<string, unknown>) => onePack('text', { ...newTextDocument(ID), ...patch });
const keycapPack = (patch: Record<string, unknown>) =>
  onePack('keycap', { schemaVersion: 1, id: ID, revision: 0, product: 'keycap', characters: {}, settings: {}, ...patch });

function loaderFor(service: ReturnType<typeof serviceOf>, store = memoryStore()) {
  return { loader: new SystemTemplateLoader({ fetch: service.fetcher, store, serviceBase: BASE }), store };
}

function systemPack(): TemplatePack {
  return makerPack() as TemplatePack;
}

describe('template documents', () => {
  const picture = { width: 1, height: 1, rgba: 'AAAAAA==' };
  it.each([
    ['maker', null, TEMPLATE_DATA_INVALID],
    ['maker', [1], TEMPLATE_DATA_INVALID],
    // A studio design marked as a template design is held to the template design rules.
    ['maker', { ...newDocument(ID), renderer: 'plyform' }, 'Mẫu tham số không hợp lệ.'],
    // A studio design marked as SCAD is held to the SCAD template rules.
    ['maker', { ...newDocument(ID), renderer: 'scad' }, 'Mẫu SCAD không hợp lệ.'],
    ['maker', { ...newDocument(ID), mode: 'nope' }, 'Thiết kế Maker không hợp lệ'],
    ['keycap', { schemaVersion: 1, id: ID, revision: 0, product: 'charm' }, TEMPLATE_WRONG_APP],
    ['labels', { source: picture, extra: 1 }, TEMPLATE_UNSUPPORTED_MEMBER],
    ['labels', { source: { width: 2, height: 1, rgba: 'AAAAAA==' } }, LABEL_PICTURE_INVALID],
    ['labels', { scale: 3 }, LABEL_SETTINGS_INVALID],
    ['labels', { o: { gap: 10_001 } }, LABEL_SETTINGS_INVALID],
    ['u1', { source: 'not bytes' }, U1_FILE_INVALID],
    ['u1', { o: { slots: [0, 1, 2, 32] } }, U1_SETTINGS_INVALID],
    ['u1', { o: { support: 'maybe' } }, U1_SETTINGS_INVALID],
    ['quote-legacy', { p: {}, bin: 1 }, TEMPLATE_UNSUPPORTED_MEMBER],
    // The U1 project passes the converter's file checks; the price blocks the quote tool's rules.
    ['u1', { source: new Uint8Array([1, 2]) }, U1_FILE_INVALID],
    ['u1', { source: zipSync({ 'a.txt': strToU8('x') }) }, U1_FILE_INVALID],
    ['quote-custom', { p: { ...DEFAULT_CUSTOM_INPUT, quantity: 0 } }, 'Số lượng hoặc phần trăm không hợp lệ'],
    ['quote-custom', { p: { rate: 1 } }, 'Thiếu thông số: grams'],
    ['quote-legacy', { p: { ...DEFAULT_LEGACY_INPUT, minutes: 60 } }, 'Số phút phải nhỏ hơn 60'],
    ['quote-legacy', { p: { ...DEFAULT_LEGACY_INPUT, weightG: -1 } }, 'Thông số báo giá không hợp lệ: weightG'],
  ])('%s %j fails', (app, document, message) => {
    expect(() => checkTemplateDocument(app, document)).toThrow(message);
  });

  it.each([
    ['maker', makerDesign()],
    ['keycap', { schemaVersion: 1, id: ID, revision: 2, product: 'keycap', characters: {}, settings: {} }],
    ['labels', { source: picture, scale: 2, solid: true, prefix: 'nhan', o: { gap: 3 } }],
    ['u1', { source: U1_PROJECT, o: { layerHeight: 0.2, support: 'tree', slots: [0, 1, 2, 3] } }],
    ['quote-custom', { p: DEFAULT_CUSTOM_INPUT, customer: 'An' }],
    ['quote-legacy', { p: DEFAULT_LEGACY_INPUT, note: 'In 3D' }],
  ])('%s passes as a deep copy', (app, document) => {
    const checked = checkTemplateDocument(app, document);
    expect(checked).not.toBe(document);
    if (app === 'u1') expect(checked.source).toBeInstanceOf(Uint8Array);
  });

  it('opens a system maker template twice as two new designs at revision 0', () => {
    const template = systemPack().templates[0];
    const first = openTemplateCopy(template);
    const second = openTemplateCopy(template);
    expect(first.id).not.toBe(second.id);
    expect(first.id).not.toBe(template.document.id);
    expect([first.revision, second.revision]).toEqual([0, 0]);
    expect(first.source).toEqual(template.document.source);
    // The pack gives the letters alone; the other text settings read as the defaults.
    expect(first.text).toEqual({ ...DEFAULT_TEXT, s: (template.document.text as { s: string }).s });
  });

  it.each([
    ['Móc cliecker xanh', 'Móc Clicker xanh'],
    ['CLIECKER', 'Clicker'],
    ['clicker   MX đỏ', 'Clicker đỏ'],
    ['Clicker thường', 'Clicker thường'],
  ])('shows %s as %s', (input, shown) => {
    expect(displayFix(input)).toBe(shown);
  });

  it('takes the preview text from the document', () => {
    expect(previewTextOf({ parameters: { chu: 'x'.repeat(70) } })).toHaveLength(60);
    expect(previewTextOf({ text: { s: 'An' } })).toBe('An');
    expect(previewTextOf({ characters: { text: 'K' }, text: { s: 'An' } })).toBe('K');
    expect(previewTextOf(null)).toBe('');
  });
});

describe('system template packs', () => {
  it('loads the built pack once, stores it and keeps it for the page', async () => {
    const service = servedPack(systemPack());
    const { loader, store } = loaderFor(service);
    const [a, b] = await Promise.all([loader.load('maker'), loader.load('maker')]);
    expect(a.map((t) => t.id)).toEqual(['system:maker:0', 'system:maker:1', 'system:maker:2', 'system:maker:3', 'system:maker:4', 'system:maker:scad-0', 'system:maker:scad-1']);
    expect(b).toBe(a);
    expect(service.requests).toHaveLength(2);
    expect(service.requests[0]).toBe(`${BASE}/template-libraries/v4/maker.json`);
    expect(store.packs.has('v4/maker')).toBe(true);
    await loader.load('maker');
    expect(service.requests).toHaveLength(2);
    await loader.load('maker', true);
    expect(service.requests).toHaveLength(4);

    // A new page starts from the stored pack without asking the service.
    const offline = serviceOf({});
    const next = new SystemTemplateLoader({ fetch: offline.fetcher, store, serviceBase: BASE });
    expect((await next.load('maker')).length).toBe(7);
    expect(offline.requests).toHaveLength(0);
  });

  it('decodes templateBytes members into byte arrays', async () => {
    const pack = { schemaVersion: 1, app: 'u1', templates: [{ id: 'system:u1:0', app: 'u1', name: 'U1', description: '', category: 'U1', document: { source: { templateBytes: base64Of(U1_PROJECT) } } }] };
    const bytes = packBytes(pack);
    const index = indexOf(bytes, 'u1', 'u1');
    const service = serviceOf({ 'u1.json': JSON.stringify(index), [index.file]: bytes });
    const [template] = await loaderFor(service).loader.load('u1');
    expect(template.document.source).toEqual(U1_PROJECT);
  });

  const withTemplate = (change: (t: Record<string, unknown>) => void) => {
    const pack = systemPack() as unknown as { templates: Record<string, unknown>[] };
    change(pack.templates[0]);
    return pack;
  };

  it.each([
    ['an index over 4,096 bytes', servedPack(systemPack(), (i) => (i.padding = 'x'.repeat(4_000))), TOO_LARGE],
    ['a missing index', serviceOf({}), NOT_LOADED],
    ['an index of another app', servedPack(systemPack(), (i) => (i.app = 'text')), INDEX_INVALID],
    ['an index naming another pack', servedPack(systemPack(), (i) => (i.file = 'text-0123456789abcdef.json')), INDEX_INVALID],
    ['a pack whose digest differs', servedPack(systemPack(), (i) => (i.sha256 = '0'.repeat(64))), PACK_INCOMPLETE],
    ['a pack shorter than its index', servedPack(systemPack(), (i) => (i.bytes = (i.bytes as number) + 1)), PACK_INCOMPLETE],
    ['a pack of another app', servedPack({ ...systemPack(), app: 'text' }), PACK_WRONG_APP],
    ['an empty pack', servedPack({ ...systemPack(), templates: [] }), PACK_WRONG_APP],
    ['two templates with one id', servedPack(withTemplate((t) => (t.id = 'system:maker:1'))), TEMPLATE_INFO_INVALID],
    ['an id of another app', servedPack(withTemplate((t) => (t.id = 'system:text:0'))), TEMPLATE_INFO_INVALID],
    ['a blank name', servedPack(withTemplate((t) => (t.name = '  '))), TEMPLATE_INFO_INVALID],
    ['a preview that is no PNG', servedPack(withTemplate((t) => (t.previewUrl = 'data:image/jpeg;base64,AAAA'))), PREVIEW_INVALID],
    ['a print record of another template', servedPack(withTemplate((t) => (t.printProfiles = [record('system:maker:9')]))), PROFILES_FOREIGN],
    ['a print record that breaks the record rules', servedPack(withTemplate((t) => (t.printProfiles = [{ ...record('system:maker:0'), layer: 0.6 }]))), RECORD_INVALID_TEXT],
    ['a text template the text rules refuse', servedPack(textPack({ parameters: { teapot: 1 } }), undefined, 'text'), 'Thông số không hỗ trợ: teapot'],
    ['a keycap template without its settings', servedPack(keycapPack({ settings: undefined }), undefined, 'keycap'), 'Bộ sản phẩm không hợp lệ'],
    ['a document of no design', servedPack(withTemplate((t) => (t.document = 'x'))), TEMPLATE_DATA_INVALID],
  ])('fails on %s and stores nothing', async (what, service, message) => {
    const { loader, store } = loaderFor(service);
    const app = what.includes('text template') ? 'text' : what.includes('keycap') ? 'keycap' : 'maker';
    await expect(loader.load(app)).rejects.toThrow(message);
    expect(store.packs.size).toBe(0);
  });

  it('keeps the stored pack when a forced download fails', async () => {
    const store = memoryStore();
    await loaderFor(servedPack(systemPack()), store).loader.load('maker');
    const broken = loaderFor(servedPack(systemPack(), (i) => (i.sha256 = 'f'.repeat(64))), store).loader;
    await expect(broken.load('maker', true)).rejects.toThrow(PACK_INCOMPLETE);
    expect(((store.packs.get('v4/maker') as TemplatePack).templates).length).toBe(7);
  });

  it.each([
    ['text', 'vase'],
    ['maker', 'unknown'],
  ])('refuses the kind %s/%s', async (app, kind) => {
    await expect(loaderFor(serviceOf({})).loader.load(app, false, kind)).rejects.toThrow(KIND_INVALID);
  });

  it('shows a misspelt name fixed and the default policy keeps :0 to :3', async () => {
    const pack = withTemplate((t) => (t.name = 'Móc cliecker'));
    const templates = await loaderFor(servedPack(pack)).loader.load('maker');
    expect(templates[0].name).toBe('Móc Clicker');
    expect(filterTemplates(templates, 'maker', defaultPolicy()).map((t) => t.id)).toEqual([0, 1, 2, 3].map((i) => `system:maker:${i}`));
  });

  it('stores packs in the browser database', async () => {
    const store = browserPackStore(() => new IDBFactory());
    await expect(store.read('v4/maker')).resolves.toBeUndefined();
  });
});

describe('own templates', () => {
  beforeEach(() => {
    const factory = new IDBFactory();
    setOwnTemplateFactory(() => factory);
  });
  afterEach(() => setOwnTemplateFactory(null));

  it('saves, lists newest first, reads and deletes', async () => {
    const doc = { ...makerDesign(), text: { ...newDocument(ID).text, s: 'Tên An' } };
    const older = await saveOwnTemplate('maker', '  Mẫu cũ  ', '', doc, new Date('2026-01-01T00:00:00Z'));
    const newer = await saveOwnTemplate('maker', 'Mẫu cliecker', 'mô tả', doc, new Date('2026-02-01T00:00:00Z'));
    await saveOwnTemplate('labels', 'Nhãn', '', { prefix: 'a' });
    expect(older.name).toBe('Mẫu cũ');
    expect(older.previewText).toBe('Tên An');
    expect(older.category).toBe('Mẫu của tôi');
    const listed = await listOwnTemplates('maker');
    expect(listed.map((t) => t.id)).toEqual([newer.id, older.id]);
    expect(listed[0].name).toBe('Mẫu Clicker');
    expect((await readOwnTemplate(older.id)).document.id).toBe(ID);
    await deleteOwnTemplate(older.id);
    expect((await listOwnTemplates('maker')).map((t) => t.id)).toEqual([newer.id]);
    await expect(readOwnTemplate(older.id)).rejects.toThrow(NOT_FOUND);
  });

  it.each([
    ['', '', newDocument(ID), NAME_INVALID],
    ['x'.repeat(101), '', newDocument(ID), NAME_INVALID],
    ['Mẫu', 'x'.repeat(301), newDocument(ID), NAME_INVALID],
    ['Mẫu', '', { ...newDocument(ID), fileName: 'x'.repeat(16_777_217) }, TOO_BIG],
    ['Mẫu', '', { ...newDocument(ID), mode: 'nope' }, 'Thiết kế Maker không hợp lệ'],
  ])('refuses name %# and stores nothing', async (name, description, document, message) => {
    await expect(saveOwnTemplate('maker', name, description, document)).rejects.toThrow(message);
    expect(await listOwnTemplates('maker')).toEqual([]);
  });
});

describe('gallery dialog', () => {
  let host: HTMLDivElement;
  beforeEach(() => {
    const factory = new IDBFactory();
    setOwnTemplateFactory(() => factory);
    host = document.createElement('div');
    document.body.append(host);
  });
  afterEach(() => {
    setOwnTemplateFactory(null);
    setSystemTemplateLoader(null);
    host.remove();
  });

  const settle = async () => {
    for (let i = 0; i < 20; i += 1) await act(async () => new Promise((r) => setTimeout(r, 0)));
  };

  it('lists the system templates the policy allows, searches them and opens a copy', async () => {
    setSystemTemplateLoader(loaderFor(servedPack(systemPack())).loader);
    const apply = vi.fn();
    const close = vi.fn();
    const root = createRoot(host);
    await act(async () => root.render(<TemplateGallery app="maker" capture={() => newDocument(ID)} apply={apply} close={close} />));
    await settle();
    const cards = () => [...host.querySelectorAll('.template-card')].map((c) => c.getAttribute('data-template-id'));
    expect(cards()).toEqual(['system:maker:0', 'system:maker:1', 'system:maker:2', 'system:maker:3']);
    expect(host.textContent).toContain('Mẫu hệ thống (4)');
    const search = host.querySelector<HTMLInputElement>('input[type="search"]')!;
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(search, 'ngoi sao');
      search.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(cards()).toEqual(['system:maker:1']);
    await act(async () => host.querySelector<HTMLButtonElement>('[aria-label="Dùng mẫu Huy hiệu ngôi sao"]')!.click());
    await settle();
    expect(apply).toHaveBeenCalledOnce();
    expect(apply.mock.calls[0][0].revision).toBe(0);
    expect(close).toHaveBeenCalledOnce();
    await act(async () => root.unmount());
  });

  it('shows why a design cannot be saved and keeps the form', async () => {
    setSystemTemplateLoader(loaderFor(servedPack(systemPack())).loader);
    const root = createRoot(host);
    const capture = () => {
      throw new Error('Chọn ảnh nguồn trước khi lưu mẫu.');
    };
    await act(async () => root.render(<TemplateGallery app="maker" capture={capture} apply={() => {}} close={() => {}} />));
    await settle();
    const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text)!;
    await act(async () => button('Lưu thiết kế thành mẫu').click());
    const name = host.querySelector<HTMLInputElement>('.template-save input')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(name, 'Mẫu');
      name.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => host.querySelector<HTMLFormElement>('.template-save')!.requestSubmit());
    await settle();
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Chọn ảnh nguồn trước khi lưu mẫu.');
    expect(host.querySelector('.template-save')).not.toBeNull();
    expect(await listOwnTemplates('maker')).toEqual([]);
    await act(async () => root.unmount());
  });

  const render = async (app: string) => {
    const root = createRoot(host);
    await act(async () => root.render(<TemplateGallery app={app} capture={() => newDocument(ID)} apply={() => {}} close={() => {}} />));
    await settle();
    return root;
  };
  const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.startsWith(text))!;

  it('every card opens its test-print records, with the records the pack publishes', async () => {
    const pack = systemPack() as unknown as { templates: Record<string, unknown>[] };
    pack.templates[0].printProfiles = [record('system:maker:0')];
    setSystemTemplateLoader(loaderFor(servedPack(pack)).loader);
    const root = await render('maker');
    const card = host.querySelector('[data-template-id="system:maker:0"]')!;
    const records = [...card.querySelectorAll('button')].find((b) => b.textContent === 'Hồ sơ in thử')!;
    await act(async () => records.click());
    const dialog = [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent?.includes('Hồ sơ in thử ·'))!;
    expect(dialog.textContent).toContain('Hồ sơ từ nhà cung cấp mẫu');
    expect(dialog.textContent).toContain('P1S · PLA · đầu 0.4 mm · lớp 0.2 mm · khe 0.3 mm');
    await act(async () => [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Đóng')!.click());
    await act(async () => root.unmount());
  });

  it('an unreadable own list is said on every tab; own cards show their source picture; own templates that break the rules are left out', async () => {
    setSystemTemplateLoader(loaderFor(servedPack(systemPack())).loader);
    setOwnTemplateFactory(() => undefined);
    let root = await render('maker');
    const own = 'Chưa đọc được mẫu cá nhân trên máy. Mẫu hệ thống vẫn dùng được.';
    expect(host.textContent).toContain(own);
    expect(host.querySelectorAll('.template-card').length).toBe(4);
    await act(async () => root.unmount());

    const factory = new IDBFactory();
    setOwnTemplateFactory(() => factory);
    const picture = { width: 8, height: 8, rgba: btoa(String.fromCharCode(...new Uint8Array(256).fill(200))) };
    await saveOwnTemplate('maker', 'Ảnh mèo', '', { ...newDocument(ID), source: picture, fileName: 'meo.png' });
    const saved = await saveOwnTemplate('text', 'Tên hỏng', '', newTextDocument(ID));
    // A template stored before the text rules were kept: it is not offered.
    await new Promise<void>((resolve, reject) => {
      const opening = factory.open('brelvo-template-library', 1);
      opening.onsuccess = () => {
        const tx = opening.result.transaction('documents', 'readwrite');
        const store = tx.objectStore('documents');
        const read = store.get(saved.id);
        read.onsuccess = () => store.put({ ...read.result, document: { ...newTextDocument(ID), parameters: { teapot: 1 } } });
        tx.oncomplete = () => (opening.result.close(), resolve());
        tx.onerror = () => reject(tx.error);
      };
    });
    // happy-dom draws no canvas: a stand-in context and picture address.
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ putImageData: () => {} } as unknown as RenderingContext);
    const toDataURL = vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue('data:image/png;base64,AAAA');
    (globalThis as Record<string, unknown>).ImageData ??= class {};
    try {
      root = await render('maker');
      await act(async () => button('Mẫu của tôi').click());
      expect(host.querySelector('.template-card .template-caption')?.textContent).toBe('Ảnh nguồn');
      expect(host.querySelector('.template-card img')?.getAttribute('src')).toBe('data:image/png;base64,AAAA');
      expect(host.textContent).not.toContain(own);
    } finally {
      getContext.mockRestore();
      toDataURL.mockRestore();
    }
    await act(async () => root.unmount());
    root = await render('text');
    expect(host.textContent).toContain('Mẫu của tôi (0)');
    await act(async () => root.unmount());
  });

  // Cards without a picture draw what the app makes.
  it.each([
    // app, title, the sheet's rows or cells and their count, icon
    ['timetable', 'THỜI KHÓA BIỂU', '.drawing-grid > span', 15, null],
    ['quote-legacy', 'BÁO GIÁ IN 3D', '.drawing-line', 3, null],
    ['maker', '', '.drawing-sheet', 0, 'lucide-heart'],
    ['labels', '', '.drawing-sheet', 0, 'lucide-heart'],
    ['keycap', '', '.drawing-sheet', 0, 'lucide-layout-template'],
  ])('a %s card without a picture shows its drawing', async (app, title, parts, count, icon) => {
    const fixture = installGalleryFixture([systemTemplate(app, 'Mẫu vẽ', {})]);
    try {
      const root = await render(app);
      const drawing = host.querySelector('.template-card .template-drawing')!;
      expect(drawing.textContent).toBe(title);
      expect(drawing.querySelectorAll(parts)).toHaveLength(count);
      expect(drawing.querySelector('svg')?.classList.contains(icon ?? '') ?? null).toBe(icon ? true : null);
      expect(host.querySelector('.template-card .template-caption')?.textContent).toBe('Nội dung mẫu');
      await act(async () => root.unmount());
    } finally {
      fixture.restore();
    }
  });

  it('an empty system tab says there is none, and only the own tab asks to save one', async () => {
    const fixture = installGalleryFixture([]);
    try {
      const root = await render('labels');
      expect(host.textContent).toContain('Chưa có mẫu hệ thống cho ứng dụng này.');
      expect(host.textContent).not.toContain('Lưu thiết kế thành mẫu” để thêm');
      await act(async () => button('Mẫu của tôi').click());
      expect(host.textContent).toContain('Chưa có mẫu riêng. Bấm “Lưu thiết kế thành mẫu” để thêm.');
      await act(async () => root.unmount());
    } finally {
      fixture.restore();
    }
  });

  it('shows a failed download in the dialog and keeps the own tab working', async () => {
    setSystemTemplateLoader(loaderFor(serviceOf({})).loader);
    const root = createRoot(host);
    await act(async () => root.render(<TemplateGallery app="maker" capture={() => newDocument(ID)} apply={() => {}} close={() => {}} />));
    await settle();
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(NOT_LOADED);
    expect(host.textContent).toContain('Mẫu của tôi (0)');
    await act(async () => root.unmount());
  });
});
