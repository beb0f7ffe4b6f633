// @vitest-environment happy-dom
// The edit history: undo and redo bring a design back under the page's id
// with a raised revision, the build of that revision as stale parts, and
// cancel a running build; the studio is told of each.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DESIGN_ID, mountCore, type CoreHarness } from './coreHarness';

let page: CoreHarness;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  page.unmount();
  vi.useRealTimers();
});

describe('the edit history', () => {
  test('undo and redo: the design back, its revision raised, its build as stale parts', async () => {
    const replaced = vi.fn();
    page = mountCore({ desktop: true, options: { replaced } });
    act(() => void page.core().build());
    await page.calls[0].answer();
    act(() => page.core().change((d) => ({ ...d, text: 'Mai' })));
    expect(page.core().history).toMatchObject({ canUndo: true, canRedo: false });
    act(() => page.core().history.undo());
    const core = page.core();
    expect(core.doc).toEqual({ id: DESIGN_ID, revision: 2, text: 'Na' });
    expect(core).toMatchObject({ parts: [{ name: 'Na@0' }], builtRevision: 2, stale: true });
    expect(core.job?.revision).toBe(2);
    expect(replaced).toHaveBeenLastCalledWith(core.doc, 'history', undefined);
    act(() => page.core().history.redo());
    expect(page.core().doc).toEqual({ id: DESIGN_ID, revision: 3, text: 'Mai' });
    // Revision 1 was never built: nothing stays on view.
    expect(page.core()).toMatchObject({ parts: [], builtRevision: -1, stale: false });
  });

  test('undo while a build runs cancels it and frees the page', async () => {
    page = mountCore({ desktop: true });
    act(() => page.core().change((d) => ({ ...d, text: 'Mai' })));
    act(() => void page.core().build());
    act(() => page.core().history.undo());
    expect(page.cancelled).toEqual([page.calls[0].jobId]);
    expect(page.core().busy).toBe(false);
    await page.calls[0].answer();
    expect(page.core().parts).toEqual([]);
  });
});
