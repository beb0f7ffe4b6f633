// @vitest-environment happy-dom
// The document step: an edit raises the revision and keeps its change key;
// an opened design replaces the page's with nothing of the old build, tells
// the studio and is kept as the design last opened; leaving the page asks
// first only while the design has unsaved edits.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DESIGN_ID, mountCore, newDesign, type CoreHarness, type Design } from './coreHarness';

let page: CoreHarness;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  page.unmount();
  vi.useRealTimers();
});

const leaving = () => {
  const event = new Event('beforeunload', { cancelable: true });
  window.dispatchEvent(event);
  return event.defaultPrevented;
};

describe('the document step', () => {
  test('an edit: one more revision, the same id, the change key', () => {
    page = mountCore({ desktop: true });
    act(() => page.core().change((d) => ({ ...d, text: 'Mai' }), 'text:chu'));
    act(() => page.core().change((d) => ({ ...d, text: 'Mai Anh' })));
    expect(page.core().doc).toEqual({ id: DESIGN_ID, revision: 2, text: 'Mai Anh' });
    expect(page.core().changeKey).toBe('');
  });

  test('an opened design replaces the build, the failure and the change key, and the studio is told', async () => {
    const replaced = vi.fn();
    page = mountCore({ desktop: true, options: { replaced } });
    act(() => void page.core().build());
    await page.calls[0].answer();
    act(() => {
      page.core().setError('Hỏng');
      page.core().change((d) => d, 'value:size');
    });
    const next: Design = { ...newDesign('00000000-0000-4000-8000-000000000009'), revision: 6 };
    act(() => page.core().loadDocument(next, 6));
    const core = page.core();
    expect(core.doc).toBe(next);
    expect(core).toMatchObject({ parts: [], job: null, builtRevision: -1, error: '', changeKey: '', savedRevision: 6, busy: false });
    expect(core.opened()).toBe(next);
    expect(replaced).toHaveBeenCalledWith(next, 'open');
  });

  test('leaving asks only with unsaved edits, when the studio wants it', () => {
    page = mountCore({ desktop: true, options: { warnUnsaved: true } });
    expect(leaving()).toBe(false);
    act(() => page.core().change((d) => ({ ...d, text: 'Mai' })));
    expect(leaving()).toBe(true);
    act(() => page.core().loadDocument({ ...newDesign(), revision: 3 }, 3));
    expect(leaving()).toBe(false);
    page.render({ warnUnsaved: false });
    act(() => page.core().change((d) => ({ ...d, text: 'Mai' })));
    expect(leaving()).toBe(false);
  });
});
