// @vitest-environment happy-dom
// The studios' browser road against a small in-memory service behind the
// real `ServiceClient`: the text studio submits a "text-keychain" job with
// an idempotency key (preview-only asked), polls it, shows its mesh and
// saves the service's digest-checked STL; "Hủy job" cancels the running
// job when asked or when the page closes; the keycap page builds a
// "keycap" job and saves its file from the service; the maker builds a
// "maker" job, and refuses a font only the desktop can read.
import { act, createElement, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { advance, closeTestPage, openTestPage } from '../studio/testPage';

const calls = vi.hoisted(() => ({ saved: [] as { bytes: Uint8Array; name: string }[] }));

vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  invokeCommand: () => Promise.reject(new Error('no desktop')),
  saveFile: (bytes: Uint8Array, name: string) => {
    calls.saved.push({ bytes, name });
    return Promise.resolve(name);
  },
}));
vi.mock('../viewer/ModelViewer', () => ({ ModelViewer: () => null }));
// The page's canvas is not there to draw a picture.
vi.mock('../maker/picture', async (original) => ({ ...(await original<typeof import('../maker/picture')>()), pictureUrl: () => 'data:image/png;base64,' }));

import { ManufacturingStudio } from '../manufacturing/ManufacturingStudio';
import { MakerStudio } from '../maker/MakerStudio';
import { newDocument } from '../maker/makerDocument';
import { ServiceProvider } from '../settings/ServiceContext';
import { TextStudio } from '../text/TextStudio';
import { Connected, FakeService, fakeClient } from './fakeService';
import { INSTALLED_FONT_REFUSED } from './onlineBuild';

let host: HTMLElement;
let root: Root;
let fake: FakeService;
beforeEach(() => {
  calls.saved.length = 0;
  fake = new FakeService();
  ({ host, root } = openTestPage(false));
});
afterEach(() => closeTestPage({ host, root }));


// The digest check runs off the page's timers: wait for its outcome.
const settled = (check: () => void) =>
  act(async () => {
    await vi.waitFor(check, { timeout: 5000, interval: 20 });
  });

function render(studio: ReactNode) {
  const client = fakeClient(fake);
  act(() => root.render(createElement(ServiceProvider, null, createElement(Connected, { client }, studio))));
}

const submits = () => [...fake.jobs.values()].map((job) => job.body);
const byTestId = (id: string) => host.querySelector(`[data-testid="${id}"]`) as HTMLButtonElement;

describe('the studios on the browser road', { timeout: 30_000 }, () => {
  test('the text studio builds through a polled service job and saves the checked STL', async () => {
    render(createElement(TextStudio, { active: true }));
    await advance(300);
    expect(submits()).toHaveLength(1);
    const sent = submits()[0] as Record<string, unknown>;
    expect(sent.operation).toBe('text-keychain');
    expect(sent.previewOnly).toBe(true);
    expect(sent.revision).toBe(0);
    expect(String(sent.idempotencyKey)).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect((sent.parameters as Record<string, unknown>).product).toBe('moc-khoa');
    await advance(700);
    const studio = host.querySelector('[data-studio="text"]') as HTMLElement;
    expect(studio.getAttribute('data-part-count')).toBe('1');
    expect(studio.getAttribute('data-built-revision')).toBe('0');
    const polls = fake.requests.filter((r) => r.path === '/v1/jobs/job-1');
    expect(polls).toHaveLength(2);
    expect(byTestId('text-export-svg')).not.toBeNull();

    await act(async () => byTestId('text-export-stl').click());
    await settled(() => expect(calls.saved).toHaveLength(1));
    expect(fake.requests.some((r) => r.path === '/v1/jobs/job-1/artifact?format=stl')).toBe(true);
    expect(calls.saved[0].name).toMatch(/-r0\.stl$/);
  });

  test('"Hủy job" cancels the text job at the service and closing the page cancels the next one', async () => {
    render(createElement(TextStudio, { active: true }));
    await advance(300);
    expect(submits()).toHaveLength(1);
    const cancel = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Hủy job') as HTMLButtonElement;
    await act(async () => cancel.click());
    await advance(350);
    expect(fake.requests).toContainEqual({ method: 'POST', path: '/v1/jobs/job-1/cancel' });
    const studio = host.querySelector('[data-studio="text"]') as HTMLElement;
    expect(studio.getAttribute('data-part-count')).toBe('0');
    expect(host.textContent).toContain('Job đã hủy');

    await act(async () => byTestId('text-build').click());
    await advance(50);
    expect(submits()).toHaveLength(2);
    act(() => root.unmount());
    root = createRoot(host);
    await advance(350);
    expect(fake.requests).toContainEqual({ method: 'POST', path: '/v1/jobs/job-2/cancel' });
    expect(fake.jobs.get('job-2')?.status).toBe('cancelled');
  });

  test('the keycap page builds a keycap job and saves the service STL', async () => {
    render(createElement(ManufacturingStudio, { active: true }));
    await advance(300);
    expect(submits()).toHaveLength(1);
    expect(submits()[0].operation).toBe('keycap');
    expect((submits()[0].parameters as Record<string, unknown>).text).toBe('ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789');
    await advance(700);
    expect((host.querySelector('[data-studio="manufacturing"]') as HTMLElement).getAttribute('data-part-count')).toBe('1');
    await act(async () => byTestId('manufacturing-export-stl').click());
    await settled(() => expect(calls.saved).toHaveLength(1));
    expect(calls.saved.map((s) => s.name)).toEqual(['keycap-r0.stl']);
    expect([...calls.saved[0].bytes]).toEqual([7, 7, 7, 7]);
  });
});

describe('the keycap page on the browser road', { timeout: 30_000 }, () => {
  test('"SVG" is offered when the job offers it and saves the service\'s file', async () => {
    render(createElement(ManufacturingStudio, { active: true }));
    await advance(1_000);
    const svg = byTestId('manufacturing-export-svg');
    expect(svg).not.toBeNull();
    await act(async () => svg.click());
    await settled(() => expect(calls.saved).toHaveLength(1));
    expect(fake.requests.some((r) => r.path === '/v1/jobs/job-1/artifact?format=svg')).toBe(true);
    expect(calls.saved[0].name).toBe('keycap-r0.svg');
  });

  test('opening a design file cancels the running service job and shows the file', async () => {
    window.confirm = () => true;
    render(createElement(ManufacturingStudio, { active: true }));
    await advance(300);
    expect(fake.jobs.get('job-1')?.status).not.toBe('succeeded');
    const design = { schemaVersion: 1, id: '0f8fad5b-d9cb-469f-a165-70867728950e', revision: 7, product: 'keycap', characters: { text: 'QR' }, settings: {} };
    const input = host.querySelector('input[accept=".kvtmanufacture,.json"]') as HTMLInputElement;
    Object.defineProperty(input, 'files', { value: [new File([JSON.stringify(design)], 'x.kvtmanufacture')], configurable: true });
    await act(async () => input.dispatchEvent(new Event('change', { bubbles: true })));
    await settled(() => expect(fake.requests).toContainEqual({ method: 'POST', path: '/v1/jobs/job-1/cancel' }));
    expect(fake.jobs.get('job-1')?.status).toBe('cancelled');
    expect((host.querySelector('[data-studio="manufacturing"] textarea') as HTMLTextAreaElement).value).toBe('QR');
    await advance(1_000);
    expect((submits()[submits().length - 1].parameters as { text: string }).text).toBe('QR');
  });
});

describe('the maker studio on the browser road', { timeout: 30_000 }, () => {
  const PICTURE = { width: 8, height: 8, rgba: btoa('\0'.repeat(256)) };
  const design = (font: string) => ({
    ...newDocument('6f1c2a9e-8a1b-4c3d-9e2f-0a1b2c3d4e5f'),
    revision: 3,
    source: PICTURE,
    fileName: 've.png',
    text: { ...newDocument('6f1c2a9e-8a1b-4c3d-9e2f-0a1b2c3d4e5f').text, s: 'Bé Na', font },
  });
  test.each([
    ['a catalogue font builds a "maker" job and shows its parts', 'BeVietnamProBold', 1],
    ['an installed font is refused before any job', 'system:' + 'a'.repeat(64), 0],
  ])('%s', async (_, font, jobs) => {
    render(createElement(MakerStudio, { active: true }));
    await act(async () => {
      window.dispatchEvent(new CustomEvent('kvt:open-design', { detail: { kind: 'maker', document: design(font) } }));
    });
    const tab = [...host.querySelectorAll('[role="tab"]')].find((t) => t.textContent === '3D · Mô hình') as HTMLElement;
    act(() => tab.click());
    await advance(1_000);
    const studio = host.querySelector('[data-studio="maker"]') as HTMLElement;
    expect(submits()).toHaveLength(jobs);
    if (jobs === 0) {
      expect(host.textContent).toContain(INSTALLED_FONT_REFUSED);
      expect(studio.getAttribute('data-part-count')).toBe('0');
      return;
    }
    expect(submits()[0].operation).toBe('maker');
    expect((submits()[0].parameters as { text: { s: string } }).text.s).toBe('Bé Na');
    expect(studio.getAttribute('data-part-count')).toBe('1');
    expect(studio.getAttribute('data-built-revision')).toBe('3');
    expect(byTestId('maker-export-svg')).not.toBeNull();
  });

  test('a job that ends without a reason says "Job đã hủy"', async () => {
    fake.failWith = '';
    render(createElement(MakerStudio, { active: true }));
    await act(async () => {
      window.dispatchEvent(new CustomEvent('kvt:open-design', { detail: { kind: 'maker', document: design('BeVietnamProBold') } }));
    });
    act(() => ([...host.querySelectorAll('[role="tab"]')].find((t) => t.textContent === '3D · Mô hình') as HTMLElement).click());
    await advance(1_000);
    expect(fake.jobs.get('job-1')?.status).toBe('failed');
    expect(host.querySelector('[data-studio="maker"] [role="alert"]')?.textContent).toContain('Job đã hủy');
  });
});

test('installed font ids are told apart from the catalogue fonts', async () => {
  const { usesInstalledFont } = await import('./onlineBuild');
  expect(usesInstalledFont(['BeVietnamProBold', 'system:' + 'a'.repeat(64)])).toBe(true);
  expect(usesInstalledFont(['BeVietnamProBold', ''])).toBe(false);
  expect(INSTALLED_FONT_REFUSED).toBe('Font trên máy cần bộ dựng trực tiếp trong ứng dụng desktop.');
});
