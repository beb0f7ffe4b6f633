// @vitest-environment happy-dom
// Design files: "Lưu" writes the checked record and notes its revision; "Mở"
// refuses a file over the cap before reading it, keeps the page's design
// when the studio's question says no, hands a design outside the page's
// scope to the page that takes it, and otherwise opens it with its saved
// revision; a bad file shows the studio's fallback text.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const saved = vi.hoisted(() => [] as { value: unknown; name: string }[]);
vi.mock('../../native/bridge', async (original) => ({
  ...(await original<typeof import('../../native/bridge')>()),
  saveJsonFile: async (value: unknown, name: string) => {
    saved.push({ value, name });
    return `/tmp/${name}`;
  },
}));

import { OPEN_DESIGN_EVENT } from '../../designs/useDesignCheckpoint';
import { DESIGN_ID, mountCore, newDesign, type CoreHarness, type Design } from './coreHarness';
import type { OpenFileSpec } from './studioTypes';

let page: CoreHarness;
beforeEach(() => {
  vi.useFakeTimers();
  saved.length = 0;
});
afterEach(() => {
  page.unmount();
  vi.useRealTimers();
});

const OTHER = '00000000-0000-4000-8000-000000000002';
const spec = (patch: Partial<OpenFileSpec<Design>> = {}): OpenFileSpec<Design> => ({
  maxBytes: 100,
  tooLarge: 'Tệp quá lớn.',
  fallback: 'Sai schema hoặc metadata dự án',
  read: (text) => {
    const value = JSON.parse(text) as Design;
    if (typeof value.text !== 'string') throw new Error('Thiếu chữ.');
    return value;
  },
  confirm: () => true,
  ...patch,
});
const file = (value: unknown) => new File([typeof value === 'string' ? value : JSON.stringify(value)], 'thiet-ke.json');

describe('design files', () => {
  test('"Lưu" writes the checked record and notes the revision saved', async () => {
    page = mountCore({ desktop: true, options: { check: (value) => ({ ...(value as Design), text: (value as Design).text.trim() }) } });
    act(() => page.core().change((d) => ({ ...d, text: ' Mai ' })));
    await act(async () => page.core().saveDocument('thiet-ke.json'));
    expect(saved).toEqual([{ value: { id: DESIGN_ID, revision: 1, text: 'Mai' }, name: 'thiet-ke.json' }]);
    expect(page.core().savedRevision).toBe(1);
  });

  test.each([
    ['a file over the cap, before it is read', 'x'.repeat(101), 'Tệp quá lớn.'],
    ['a file the studio cannot read', { ...newDesign(OTHER), text: 3 }, 'Thiếu chữ.'],
    ['a file that is no JSON, with the fallback, not the parser\'s sentence', '{"id": 1,', 'Sai schema hoặc metadata dự án'],
  ])('"Mở" refuses %s', async (_, content, message) => {
    page = mountCore({ desktop: true });
    const read = vi.fn(spec().read);
    await act(async () => page.core().openFile(file(content), spec({ read })));
    expect(page.core().error).toBe(message);
    expect(page.core().doc.id).toBe(DESIGN_ID);
    if (message === 'Tệp quá lớn.') expect(read).not.toHaveBeenCalled();
  });

  test('"Mở": a refused question keeps the page, a design of the page opens with its revision saved', async () => {
    page = mountCore({ desktop: true });
    const next = { ...newDesign(OTHER), revision: 4, text: 'Mai' };
    await act(async () => page.core().openFile(file(next), spec({ confirm: () => false })));
    expect(page.core().doc.id).toBe(DESIGN_ID);
    await act(async () => page.core().openFile(file(next), spec()));
    expect(page.core().doc).toEqual(next);
    expect(page.core().savedRevision).toBe(4);
  });

  test('"Mở": a design outside the page goes to the page that takes it', async () => {
    const handedOver = vi.fn();
    const sent: unknown[] = [];
    const listen = (event: Event) => sent.push((event as CustomEvent).detail);
    window.addEventListener(OPEN_DESIGN_EVENT, listen);
    try {
      page = mountCore({ desktop: true, options: { scope: { document: (value) => (value as Design).text !== 'Bảng' } } });
      const next = { ...newDesign(OTHER), revision: 2, text: 'Bảng' };
      await act(async () => page.core().openFile(file(next), spec({ handedOver })));
      expect(sent).toEqual([{ kind: 'text', document: next, fromFile: true }]);
      expect(handedOver).toHaveBeenCalledWith(next);
      expect(page.core().doc.id).toBe(DESIGN_ID);
    } finally {
      window.removeEventListener(OPEN_DESIGN_EVENT, listen);
    }
  });
});
