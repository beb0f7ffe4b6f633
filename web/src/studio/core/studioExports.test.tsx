// @vitest-environment happy-dom
// Exports: the shown build's bytes under the export's own job id, which an
// edit cancels on the desktop; the two steps the row names; an answer for a
// design edited meanwhile saves nothing; a build brought back by the
// history is built again first; a failure shows its text.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const saved = vi.hoisted(() => [] as { name: string; type: string }[]);
vi.mock('../../native/bridge', async (original) => ({
  ...(await original<typeof import('../../native/bridge')>()),
  saveFile: async (_bytes: Uint8Array, name: string, type: string) => {
    saved.push({ name, type });
    return `/tmp/${name}`;
  },
}));

import { mountCore, type CoreHarness } from './coreHarness';
import type { Built, ExportSpec } from './studioTypes';
import type { Part } from './coreHarness';

let page: CoreHarness;
beforeEach(() => {
  vi.useFakeTimers();
  saved.length = 0;
});
afterEach(() => {
  page.unmount();
  vi.useRealTimers();
});

// An export whose bytes the test hands over.
function heldExport() {
  const asked: { built: Built<Part, string>; jobId: string }[] = [];
  let give: (bytes: Uint8Array) => void = () => {};
  let refuse: (failure: Error) => void = () => {};
  const spec: ExportSpec<Part, string> = {
    format: 'stl',
    type: 'model/stl',
    plain: true,
    name: (built) => `${built.parts[0].name}.stl`,
    bytes: (built, call) =>
      new Promise((resolve, reject) => {
        asked.push({ built, jobId: call.jobId });
        give = resolve;
        refuse = reject;
      }),
  };
  return { spec, asked, give: (bytes = new Uint8Array(3)) => act(async () => give(bytes)), refuse: (failure: Error) => act(async () => refuse(failure)) };
}

async function built() {
  page = mountCore({ desktop: true });
  act(() => void page.core().build());
  await page.calls[0].answer();
}

describe('exports', () => {
  test('the shown build is saved, the row names each step, the console tells where it went', async () => {
    await built();
    const exporting = heldExport();
    act(() => void page.core().runExport(exporting.spec));
    expect(page.core().exportStep).toBe('Đang tạo file STL…');
    expect(page.core().busy).toBe(true);
    expect(exporting.asked[0].built.parts).toEqual([{ name: 'Na@0' }]);
    expect(page.core().nativeJob.current).toBe(exporting.asked[0].jobId);
    await exporting.give();
    expect(saved).toEqual([{ name: 'Na@0.stl', type: 'model/stl' }]);
    expect(page.core().exportStep).toBeNull();
    expect(page.core().busy).toBe(false);
    expect(page.core().notice?.row.message).toContain('/tmp/Na@0.stl');
  });

  test('an edit while the bytes are made cancels the export and saves nothing', async () => {
    await built();
    const exporting = heldExport();
    act(() => void page.core().runExport(exporting.spec));
    act(() => page.core().change((d) => ({ ...d, text: 'Mai' })));
    expect(page.cancelled).toEqual([exporting.asked[0].jobId]);
    await exporting.give();
    expect(saved).toEqual([]);
    expect(page.core().exportStep).toBeNull();
  });

  test('a build brought back by undo is built again before its export', async () => {
    await built();
    act(() => page.core().change((d) => ({ ...d, text: 'Mai' })));
    act(() => void page.core().build());
    await page.calls[1].answer();
    act(() => page.core().history.undo());
    expect(page.core().stale).toBe(true);
    const exporting = heldExport();
    act(() => void page.core().runExport(exporting.spec));
    expect(page.calls).toHaveLength(3);
    expect(page.calls[2].design.text).toBe('Na');
    await page.calls[2].answer();
    await exporting.give();
    expect(saved.map((file) => file.name)).toEqual([`Na@${page.core().doc.revision}.stl`]);
  });

  test('a failed export shows its text and frees the page', async () => {
    await built();
    const exporting = heldExport();
    act(() => void page.core().runExport(exporting.spec));
    await exporting.refuse(new Error('Không ghi được tệp.'));
    expect(page.core().error).toBe('Không ghi được tệp.');
    expect(page.core().busy).toBe(false);
    expect(page.core().exportable).toBe(true);
  });
});
