// @vitest-environment happy-dom
// The build loop: an answer is shown only for the design and revision it
// was started for, a page-made build that fails counts as built, the
// automatic build waits for its change key's delay, and "Hủy" frees the
// page at once or when the request settles, as the studio asks.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { advance, mountCore, type CoreHarness } from './coreHarness';
import { CANCELLED_TEXT } from './studioTypes';

let page: CoreHarness;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  page.unmount();
  vi.useRealTimers();
});

describe('the build loop on the desktop road', () => {
  test('an answer for a revision edited meanwhile is dropped, and the edit cancels its job', async () => {
    page = mountCore({ desktop: true });
    let built: unknown = 'pending';
    act(() => void page.core().build().then((value) => (built = value)));
    expect(page.core().busy).toBe(true);
    expect(page.core().job?.status).toBe('running');
    const held = page.calls[0];
    act(() => page.core().change((d) => ({ ...d, text: 'Mai' }), 'text:chu'));
    expect(page.cancelled).toEqual([held.jobId]);
    await held.answer();
    expect(built).toBeNull();
    expect(page.core().parts).toEqual([]);
    expect(page.core().busy).toBe(false);
    expect(page.core().builtRevision).toBe(-1);
  });

  test('a current answer is shown with its job record', async () => {
    page = mountCore({ desktop: true });
    act(() => void page.core().build());
    await page.calls[0].answer({ warnings: ['Mỏng'], measurements: { rong: 1 }, extra: 'print objects' });
    const core = page.core();
    expect(core.parts).toEqual([{ name: 'Na@0' }]);
    expect(core.extra).toBe('print objects');
    expect(core.job).toMatchObject({ status: 'succeeded', revision: 0, formats: ['stl'], warnings: ['Mỏng'], measurements: { rong: 1 } });
    expect(core.builtRevision).toBe(0);
    expect(core.exportable).toBe(true);
  });

  test.each([
    [true, []],
    [false, [{ name: 'Na@0' }]],
  ])('a failed build with clearOnFailure %s leaves %j on view', async (clearOnFailure, left) => {
    page = mountCore({ desktop: true, options: { clearOnFailure } });
    act(() => void page.core().build());
    await page.calls[0].answer();
    act(() => void page.core().build());
    await page.calls[1].fail(new Error('Bộ dựng hỏng.'));
    expect(page.core().parts).toEqual(left);
    expect(page.core().error).toBe('Bộ dựng hỏng.');
    expect(page.core().job).toMatchObject({ status: 'failed', error: 'Bộ dựng hỏng.', formats: [] });
  });

  test('a failure that says the build was stopped is a cancelled job', async () => {
    page = mountCore({ desktop: true });
    act(() => void page.core().build());
    await page.calls[0].fail(new Error('Đã hủy dựng sản phẩm chữ.'));
    expect(page.core().job?.status).toBe('cancelled');
  });

  test.each([
    [true, false, 'cancelled'],
    [false, true, 'running'],
  ])('"Hủy" with cancelAtOnce %s: busy %s, job %s until the request settles', async (cancelAtOnce, busy, status) => {
    page = mountCore({ desktop: true, options: { cancelAtOnce } });
    act(() => void page.core().build());
    act(() => page.core().cancel());
    expect(page.cancelled).toEqual([page.calls[0].jobId]);
    expect(page.core().busy).toBe(busy);
    expect(page.core().job?.status).toBe(status);
    if (cancelAtOnce) expect(page.core().job?.error).toBe(CANCELLED_TEXT);
    await page.calls[0].fail(new Error('Đã hủy dựng sản phẩm chữ.'));
    expect(page.core().busy).toBe(false);
  });
});

describe('automatic and page-made builds', () => {
  test('the automatic build runs once per revision after the delay of the edit', async () => {
    page = mountCore({ desktop: true, options: { builds: { active: true, delay: (key) => (key.startsWith('text:') ? 1200 : 300) } } });
    await advance(299);
    expect(page.calls).toHaveLength(0);
    await advance(1);
    expect(page.calls).toHaveLength(1);
    await page.calls[0].answer();
    act(() => page.core().change((d) => ({ ...d, text: 'Mai' }), 'text:chu'));
    await advance(1199);
    expect(page.calls).toHaveLength(1);
    await advance(1);
    expect(page.calls.map((call) => call.design.revision)).toEqual([0, 1]);
    await page.calls[1].answer();
    await advance(5000);
    expect(page.calls).toHaveLength(2);
  });

  test('a page-made build that fails shows why and is not tried again for its revision', async () => {
    const local = vi.fn(() => {
      throw new Error('Thiếu dữ liệu bảng.');
    });
    page = mountCore({ desktop: false, options: { builds: { active: true, delay: () => 100, withoutConnection: () => true } } });
    page.render({ builder: { native: async () => ({ parts: [], formats: [] }), online: () => ({ operation: 'timetable', parameters: {} }), local, cancel: async () => null } });
    await advance(1000);
    expect(local).toHaveBeenCalledTimes(1);
    expect(page.core().error).toBe('Thiếu dữ liệu bảng.');
    expect(page.core().job).toMatchObject({ status: 'failed', revision: 0 });
    expect(page.core().builtRevision).toBe(0);
  });

  test('a browser page without a service has no connection and builds nothing', async () => {
    page = mountCore({ desktop: false });
    await act(async () => void (await page.core().build()));
    expect(page.core().error).toBe('');
    expect(page.core().connection).toBeNull();
  });
});
