// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { newDocument } from '../maker/makerDocument';
import { defaultCharacters } from '../manufacturing/characterDesign';
import { newTextDocument } from '../text/textDocument';
import { defaultSettings } from '../timetable/timetableTable';
import {
  browserDesignStore,
  buildDesignRecord,
  DESIGN_DB,
  DESIGN_METADATA_INVALID,
  newestDesign,
  setBrowserDesignStore,
  type BrowserDesignStore,
  type DesignRecord,
  type DesignSummary,
} from './designStore';
import { createProjectStore, projectIssues, ProjectError, validateProject } from './projectStore';
import { OPEN_DESIGN_EVENT, RESTORED_TEXT, SAVED_TEXT, useDesignCheckpoint } from './useDesignCheckpoint';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

const ID_A = '6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f';
const ID_B = '0b1c2d3e-4f50-4617-8899-aabbccddeeff';

// A maker design with its picture (8 × 8, 256 bytes).
function makerDoc(id = ID_A, revision = 1, fileName = 'meo') {
  return { ...newDocument(id), revision, fileName, source: { width: 8, height: 8, rgba: btoa('\0'.repeat(256)) } };
}

function manufacturingDoc(id: string, revision: number, product: string) {
  return { schemaVersion: 1, id, revision, product, characters: defaultCharacters(), settings: defaultSettings() };
}

describe('design records', () => {
  it.each([
    ['schema 2', { ...makerDoc(), schemaVersion: 2 }, DESIGN_METADATA_INVALID],
    ['id no UUID', { ...makerDoc(), id: 'x' }, DESIGN_METADATA_INVALID],
    ['negative revision', { ...makerDoc(), revision: -1 }, DESIGN_METADATA_INVALID],
    ['fractional revision', { ...makerDoc(), revision: 1.5 }, DESIGN_METADATA_INVALID],
    ['not an object', [1], 'Thiết kế không hợp lệ'],
    ['maker body broken', { ...makerDoc(), mode: 'teapot' }, 'Thiết kế Maker không hợp lệ'],
  ])('refuses %s', (_what, document, message) => {
    expect(() => buildDesignRecord('maker', document)).toThrow(message);
  });

  // Text and manufacturing records pass their studio's own rules, so the
  // library never holds a design its studio cannot open.
  it.each([
    ['text', { ...newTextDocument(ID_A), parameters: { teapot: 1 } }, 'Thông số không hỗ trợ: teapot'],
    ['text', { ...newTextDocument(ID_A), name: ' ' }, 'Sai schema hoặc metadata dự án'],
    ['text', { ...newTextDocument(ID_A), revision: -1 }, 'Sai schema hoặc metadata dự án'],
    ['text', { ...newTextDocument('x') }, 'Sai schema hoặc metadata dự án'],
    ['manufacturing', { schemaVersion: 1, id: ID_B, revision: 0, product: 'charm' }, 'Bộ sản phẩm không hợp lệ'],
    ['manufacturing', { ...manufacturingDoc(ID_B, 0, 'keycap'), characters: { font: 'Comic' } }, 'Font hoặc kiểu chữ không hợp lệ'],
    ['manufacturing', { ...manufacturingDoc(ID_B, 0, 'timetable'), stickers: { a: [] } }, 'Sticker không hợp lệ'],
    ['manufacturing', { ...manufacturingDoc(ID_B, 0, 'timetable'), settings: { bang: { mau: 1 } } }, 'Trường không hỗ trợ: settings.bang.mau'],
  ] as const)('a %s record with %j is refused', (kind, document, message) => {
    expect(() => buildDesignRecord(kind, document)).toThrow(message);
  });

  it('names and stamps the record and keeps the normalised document', () => {
    const record = buildDesignRecord('maker', { ...makerDoc(ID_A.toUpperCase(), 4, 'Mèo') }, () => new Date(Date.UTC(2026, 0, 31, 8)));
    expect(record).toMatchObject({ kind: 'maker', id: ID_A.toUpperCase(), revision: 4, name: 'Mèo', updatedAt: '2026-01-31T08:00:00.000Z' });
    expect(record.document.mode).toBe('keychain');
    const charm = buildDesignRecord('manufacturing', { ...manufacturingDoc(ID_B, 0, 'charm'), settings: {} });
    expect(charm.name).toBe('charm');
    // Members the file lacks are completed from the defaults.
    expect(charm.document.settings).toEqual(defaultSettings());
    expect(charm.document).toMatchObject({ machine: 'bambu', stickers: {} });
    expect(buildDesignRecord('text', { ...newTextDocument(ID_A), name: ' Bảng  tên ' }).name).toBe('Bảng  tên');
  });
});

describe('browser design database', () => {
  beforeEach(() => {
    (globalThis as { indexedDB: IDBFactory }).indexedDB = new IDBFactory();
  });

  it('an old database with designs gains "metadata" with their summaries', async () => {
    const old: DesignRecord & { key: string } = {
      key: `maker:${ID_A}`,
      ...buildDesignRecord('maker', makerDoc()),
    };
    await new Promise<void>((resolve, reject) => {
      const opening = indexedDB.open(DESIGN_DB, 1);
      opening.onupgradeneeded = () => opening.result.createObjectStore('designs', { keyPath: 'key' }).put(old);
      opening.onsuccess = () => {
        opening.result.close();
        resolve();
      };
      opening.onerror = () => reject(opening.error);
    });
    const store = browserDesignStore();
    const listed = await store.list();
    expect(listed).toEqual([{ kind: 'maker', id: ID_A, revision: 1, name: 'meo', updatedAt: old.updatedAt }]);
    expect((await store.get('maker', ID_A))?.document.fileName).toBe('meo');
  });

  it('lists newest first and restores the newest of two designs of a kind', async () => {
    const store = browserDesignStore();
    await store.put({ ...buildDesignRecord('maker', makerDoc(ID_A, 1, 'cũ')), updatedAt: '2026-01-01T00:00:00.000Z' });
    await store.put({ ...buildDesignRecord('maker', makerDoc(ID_B, 2, 'mới')), updatedAt: '2026-02-01T00:00:00.000Z' });
    await store.put({ ...buildDesignRecord('manufacturing', manufacturingDoc(ID_A, 1, 'keycap')), updatedAt: '2026-03-01T00:00:00.000Z' });
    expect((await store.list()).map((s) => s.name)).toEqual(['keycap', 'mới', 'cũ']);
    setBrowserDesignStore(store);
    try {
      expect((await newestDesign('maker'))?.fileName).toBe('mới');
      expect(await newestDesign('text')).toBeNull();
    } finally {
      setBrowserDesignStore(null);
    }
  });
});

// A store in memory that records every write.
function memoryStore(initial: DesignRecord[] = []) {
  const records = new Map(initial.map((r) => [`${r.kind}:${r.id}`, r]));
  const writes: DesignRecord[] = [];
  const store: BrowserDesignStore = {
    put: async (record) => {
      writes.push(record);
      records.set(`${record.kind}:${record.id}`, record);
    },
    list: async () =>
      [...records.values()]
        .map(({ document: _d, ...s }) => s as DesignSummary)
        .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : -1)),
    get: async (kind, id) => records.get(`${kind}:${id}`),
  };
  return { store, writes };
}

describe('useDesignCheckpoint', () => {
  let container: HTMLDivElement;
  let root: ReturnType<typeof createRoot>;
  let edit: (revision: number) => void = () => {};
  let statusNow = '';
  let restored: unknown[] = [];

  function Studio({ initial }: { initial: ReturnType<typeof makerDoc> }) {
    const [doc, setDoc] = useState(initial);
    edit = (revision) => setDoc((d) => ({ ...d, revision }));
    statusNow = useDesignCheckpoint(
      'maker',
      doc,
      (document) => {
        restored.push(document);
        const next = document as ReturnType<typeof makerDoc>;
        setDoc(next);
        return `${next.id}:${next.revision}`;
      },
      true,
      `${doc.id}:${doc.revision}`,
    );
    return null;
  }

  beforeEach(() => {
    vi.useFakeTimers();
    restored = [];
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    container.remove();
    setBrowserDesignStore(null);
    vi.useRealTimers();
  });

  const flush = async (ms = 0) => {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  };

  it('ten seconds of continuous edits make one checkpoint 3 s after the last', async () => {
    const { store, writes } = memoryStore();
    setBrowserDesignStore(store);
    await act(async () => root.render(<Studio initial={makerDoc(ID_A, 1)} />));
    await flush();
    for (let t = 0; t < 10_000; t += 500) {
      await act(async () => edit(2 + t / 500));
      await flush(500);
    }
    expect(writes).toHaveLength(0);
    await flush(2_400);
    expect(writes).toHaveLength(0);
    await flush(200);
    expect(writes).toHaveLength(1);
    expect(writes[0].revision).toBe(21);
    expect(statusNow).toBe(SAVED_TEXT);
    await flush(10_000);
    expect(writes).toHaveLength(1);
  });

  it('restores the stored design at mount, and a library event of another kind is ignored', async () => {
    const stored = buildDesignRecord('maker', makerDoc(ID_B, 7, 'đã lưu'));
    const { store } = memoryStore([stored]);
    setBrowserDesignStore(store);
    await act(async () => root.render(<Studio initial={makerDoc(ID_A, 0)} />));
    await flush();
    expect(restored).toHaveLength(1);
    expect((restored[0] as { fileName: string }).fileName).toBe('đã lưu');
    expect(statusNow).toBe(RESTORED_TEXT);
    await act(async () => {
      window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: 'text', document: {} } }));
    });
    expect(restored).toHaveLength(1);
    await act(async () => {
      window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: 'maker', document: makerDoc(ID_A, 3, 'thư viện') } }));
    });
    await flush();
    expect(restored).toHaveLength(2);
  });

  // Taking a design back is no edit: its record, date and place in the
  // library stay until the user changes it. A template (no stored flag)
  // is a new design and is kept.
  it('a design restored at mount or opened from the library is not written again until it changes', async () => {
    const stored = buildDesignRecord('maker', makerDoc(ID_B, 7, 'đã lưu'), () => new Date(Date.UTC(2026, 0, 1)));
    const { store, writes } = memoryStore([stored]);
    setBrowserDesignStore(store);
    await act(async () => root.render(<Studio initial={makerDoc(ID_A, 0)} />));
    await flush(10_000);
    expect(restored).toHaveLength(1);
    expect(writes).toHaveLength(0);
    await act(async () => edit(8));
    await flush(3_100);
    expect(writes.map((w) => [w.id, w.revision])).toEqual([[ID_B, 8]]);

    const open = (detail: Record<string, unknown>) =>
      act(async () => void window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: 'maker', ...detail } })));
    await open({ document: stored.document, stored: true });
    await flush(10_000);
    expect(writes).toHaveLength(1);
    await open({ document: makerDoc(ID_A, 2, 'mẫu') });
    await flush(3_100);
    expect(writes.map((w) => [w.id, w.revision])).toEqual([[ID_B, 8], [ID_A, 2]]);
  });
});

describe('project validation', () => {
  const good = {
    schemaVersion: 1,
    id: ID_A,
    revision: 0,
    name: ' Móc khóa ',
    updatedAt: '2026-01-31T08:00:00.000Z',
    unit: 'mm',
    product: 'text-keychain',
    parameters: { text: 'An', fontId: 'be-vietnam-pro-bold', widthMm: 60, baseThicknessMm: 3, textHeightMm: 1.2, baseColor: '#ffffff', textColor: '#000000' },
  };

  it('normalises a good project with its keys in order', () => {
    const project = validateProject(good);
    expect(project.name).toBe('Móc khóa');
    expect(Object.keys(project)).toEqual(['schemaVersion', 'id', 'revision', 'name', 'updatedAt', 'unit', 'product', 'parameters']);
  });

  it.each([
    ['updatedAt without Z', { ...good, updatedAt: '2026-01-31T08:00:00.000' }, 'INVALID_PROJECT', 'Thời gian không hợp lệ.'],
    ['31 February', { ...good, updatedAt: '2026-02-31T08:00:00Z' }, 'INVALID_PROJECT', 'Thời gian không hợp lệ.'],
    ['schema 2', { ...good, schemaVersion: 2 }, 'UNSUPPORTED_SCHEMA', 'Phiên bản dự án chưa được hỗ trợ.'],
    ['text with a line break', { ...good, parameters: { ...good.parameters, text: 'a\nb' } }, 'INVALID_PROJECT', 'Nội dung phải có 1–40 ký tự, không xuống dòng.'],
    ['width 19', { ...good, parameters: { ...good.parameters, widthMm: 19 } }, 'INVALID_PROJECT', 'Chiều rộng phải từ 20–120 mm.'],
    ['colour', { ...good, parameters: { ...good.parameters, textColor: 'red' } }, 'INVALID_PROJECT', 'Màu phải theo định dạng RGB hex.'],
  ])('%s', (_what, project, code, message) => {
    try {
      validateProject(project);
      expect.unreachable();
    } catch (failure) {
      expect(failure).toBeInstanceOf(ProjectError);
      expect((failure as ProjectError).code).toBe(code);
      expect((failure as ProjectError).message).toContain(message);
    }
  });

  it('stops at missing parameters and joins the messages', () => {
    const { issues } = projectIssues({ ...good, name: '', parameters: null });
    expect(issues.map((i) => i.message)).toEqual(['Tên dự án phải có 1–80 ký tự.', 'Thiếu thông số sản phẩm.']);
    expect(() => validateProject([])).toThrow('Dự án không hợp lệ.');
  });
});

describe('project store at start-up', () => {
  afterEach(() => {
    delete (window as { __BRELVO_DESKTOP__?: boolean }).__BRELVO_DESKTOP__;
  });

  it.each([
    [true, 'native'],
    [false, 'browser'],
  ])('inside the desktop host (%s) the page makes the %s form', (desktop, kind) => {
    if (desktop) (window as { __BRELVO_DESKTOP__?: boolean }).__BRELVO_DESKTOP__ = true;
    expect(createProjectStore().kind).toBe(kind);
  });
});
