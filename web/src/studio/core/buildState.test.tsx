// @vitest-environment happy-dom
// What the page shows of its builds: a shown build and its reset, and the
// studio's own console rows, each a new row even when the text repeats.
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, test } from 'vitest';
import { useBuildState, type BuildState } from './buildState';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

function mount() {
  let state: BuildState<string, number> | null = null;
  function Page() {
    state = useBuildState<string, number>();
    return null;
  }
  act(() => createRoot(document.createElement('div')).render(createElement(Page)));
  return () => state!;
}

const job = { jobId: 'j', projectId: 'p', revision: 3, status: 'succeeded' as const, formats: ['stl'] };

describe('build state', () => {
  test('a shown build and its reset', () => {
    const state = mount();
    act(() => state().setStale(true));
    act(() => state().showBuilt({ job, parts: ['a', 'b'], extra: 7 }, 3));
    expect(state()).toMatchObject({ job, parts: ['a', 'b'], extra: 7, builtRevision: 3, stale: false });
    act(() => {
      state().setBusy(true);
      state().setBuilding(true);
    });
    act(() => state().free());
    expect(state()).toMatchObject({ busy: false, building: false });
    act(() => state().resetBuild());
    expect(state()).toMatchObject({ job: null, parts: [], extra: undefined, builtRevision: -1, stale: false });
  });

  test('each console row of the studio is a new notice; a saved file says where it went', () => {
    const state = mount();
    const row = { level: 'WARN' as const, message: 'Ảnh không đọc được' };
    act(() => state().notify(row));
    act(() => state().notify(row));
    expect(state().notice).toEqual({ key: 2, row });
    act(() => state().tell(null));
    expect(state().notice?.key).toBe(3);
    expect(state().notice?.row.message).not.toBe(row.message);
  });
});
