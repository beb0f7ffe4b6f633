// @vitest-environment happy-dom
// The two roads: in a browser the build is a polled service job whose
// record the page follows and whose mesh it shows; a request the studio
// refuses never reaches the service; a failed service job keeps its record;
// leaving the page cancels the running job. On the desktop the builder's
// cache of a design is released when the design changes and when the page
// goes.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeService } from '../../service/fakeService';
import { DESIGN_ID, settle, mountCore, newDesign, type CoreHarness } from './coreHarness';

let page: CoreHarness;
let fake: FakeService;
beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeService();
});
afterEach(() => {
  page.unmount();
  vi.useRealTimers();
});

const online = (options = {}) => {
  page = mountCore({ desktop: false, service: fake, options });
  return page;
};

describe('the online road', () => {
  test('a polled job: the record follows every poll and the mesh is shown', async () => {
    online();
    let done = false;
    act(() => void page.core().build().then(() => (done = true)));
    await settle(() => page.core().job !== null);
    expect(page.core().job).toMatchObject({ jobId: 'job-1', status: 'running' });
    expect(fake.jobs.get('job-1')?.body).toMatchObject({ operation: 'text-keychain', projectId: DESIGN_ID, revision: 0, parameters: { chu: 'Na' } });
    await settle(() => done);
    const core = page.core();
    expect(core.job).toMatchObject({ jobId: 'job-1', status: 'succeeded', formats: ['stl', '3mf', 'svg'] });
    expect(core.parts).toHaveLength(1);
    expect(core.busy).toBe(false);
    expect(page.calls).toHaveLength(0);
  });

  test('a refused request shows its reason and submits nothing', async () => {
    online();
    page.render({ builder: { native: async () => ({ parts: [], formats: [] }), online: () => ({ operation: 'text-keychain', parameters: {}, refused: 'Font trên máy cần bộ dựng.' }), cancel: async () => null } });
    await act(async () => void (await page.core().build()));
    expect(page.core().error).toBe('Font trên máy cần bộ dựng.');
    expect(page.core().job).toMatchObject({ status: 'failed', error: 'Font trên máy cần bộ dựng.' });
    expect(page.core().job).not.toHaveProperty('source');
    expect(fake.jobs.size).toBe(0);
  });

  test('a failed service job keeps its job id in the record', async () => {
    fake.failWith = 'Thông số không hợp lệ';
    online();
    act(() => void page.core().build());
    await settle(() => !page.core().busy);
    expect(page.core().job).toMatchObject({ jobId: 'job-1', status: 'failed', error: 'Thông số không hợp lệ' });
  });

  test('a failed service job leaves the last model in view even where a failed native build clears it', async () => {
    online({ clearOnFailure: true });
    act(() => void page.core().build());
    await settle(() => !page.core().busy);
    expect(page.core().parts).toHaveLength(1);
    fake.failWith = 'Thông số không hợp lệ';
    act(() => void page.core().build());
    await settle(() => !page.core().busy);
    expect(page.core().job).toMatchObject({ status: 'failed', error: 'Thông số không hợp lệ' });
    expect(page.core().parts).toHaveLength(1);
  });

  // The text studio's rule: a build answers the request, and its parts only
  // the revision it was made for.
  test('a job that ends after an edit gives its record but not its parts, where the studio keeps earlier jobs', async () => {
    online({ keepsEarlierJob: true });
    let answered: unknown = 'pending';
    act(() => void page.core().build().then((built) => (answered = built)));
    await settle(() => page.core().job !== null);
    act(() => page.core().change((d) => ({ ...d, text: 'Mai' }), 'text:chu'));
    await settle(() => !page.core().busy);
    expect(answered).toBeNull();
    expect(page.core().job).toMatchObject({ jobId: 'job-1', status: 'succeeded', revision: 0 });
    expect(page.core().parts).toEqual([]);
    expect(page.core().builtRevision).toBe(-1);
    expect(page.core().error).toBe('');
  });

  test('leaving the page cancels the running job', async () => {
    online();
    act(() => void page.core().build());
    await settle(() => page.core().job !== null);
    page.unmount();
    await settle(() => fake.requests.some((r) => r.path.endsWith('/cancel')));
    expect(fake.requests).toContainEqual({ method: 'POST', path: '/v1/jobs/job-1/cancel' });
  });
});

describe('the desktop road', () => {
  test("the builder's cache is released for the old design and when the page goes", async () => {
    page = mountCore({ desktop: true });
    const other = newDesign('00000000-0000-4000-8000-000000000002');
    act(() => page.core().loadDocument(other));
    expect(page.released).toEqual([DESIGN_ID]);
    page.unmount();
    expect(page.released).toEqual([DESIGN_ID, other.id]);
  });

  test('a design opened while a build runs frees the page and drops the answer', async () => {
    page = mountCore({ desktop: true });
    act(() => void page.core().build());
    act(() => page.core().loadDocument({ ...newDesign(), text: 'Mai', revision: 4 }));
    expect(page.core().busy).toBe(false);
    expect(page.cancelled).toEqual([page.calls[0].jobId]);
    await page.calls[0].answer();
    expect(page.core().parts).toEqual([]);
    expect(page.core().doc.text).toBe('Mai');
  });
});
