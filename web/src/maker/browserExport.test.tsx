// @vitest-environment happy-dom
// "Hủy" during a maker export in a browser: the service's file may still
// arrive, but it is not saved, and the page is free again at once.
import { act, createElement } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { advance, closeTestPage, openTestPage } from '../studio/testPage';

const calls = vi.hoisted(() => ({ saved: [] as string[] }));

vi.mock('../native/bridge', async (original) => ({
  ...(await original<typeof import('../native/bridge')>()),
  invokeCommand: () => Promise.reject(new Error('no desktop')),
  saveFile: (_bytes: Uint8Array, name: string) => {
    calls.saved.push(name);
    return Promise.resolve(name);
  },
}));
vi.mock('../viewer/ModelViewer', () => ({ ModelViewer: () => null }));
vi.mock('./picture', async (original) => ({ ...(await original<typeof import('./picture')>()), pictureUrl: () => 'data:image/png;base64,' }));

import { Connected, FakeService, fakeClient } from '../service/fakeService';
import { ServiceProvider } from '../settings/ServiceContext';
import { MakerStudio } from './MakerStudio';
import { newDocument } from './makerDocument';

let host: HTMLElement;
let root: Root;
let fake: FakeService;
beforeEach(() => {
  calls.saved.length = 0;
  fake = new FakeService();
  ({ host, root } = openTestPage(false));
});
afterEach(() => closeTestPage({ host, root }));

const byTestId = (id: string) => host.querySelector(`[data-testid="${id}"]`) as HTMLButtonElement | null;
const PICTURE = { width: 8, height: 8, rgba: btoa('\0'.repeat(256)) };

test.each([['stl'], ['3mf']])('"Hủy" during a %s export on the browser road saves nothing', { timeout: 30_000 }, async (format) => {
  const client = fakeClient(fake);
  act(() => root.render(createElement(ServiceProvider, null, createElement(Connected, { client }, createElement(MakerStudio, { active: true })))));
  const design = { ...newDocument('6f1c2a9e-8a1b-4c3d-9e2f-0a1b2c3d4e5f'), revision: 3, source: PICTURE, fileName: 've.png' };
  await act(async () => {
    window.dispatchEvent(new CustomEvent('kvt:open-design', { detail: { kind: 'maker', document: design } }));
  });
  act(() => ([...host.querySelectorAll('[role="tab"]')].find((t) => t.textContent === '3D · Mô hình') as HTMLElement).click());
  await advance(1_000);
  expect(byTestId(`maker-export-${format}`)?.disabled).toBe(false);

  fake.holdFiles = true;
  await act(async () => byTestId(`maker-export-${format}`)!.click());
  await act(async () => {
    await vi.waitFor(() => expect(fake.requests.some((r) => r.path.includes('/artifact'))).toBe(true));
  });
  await act(async () => byTestId('maker-cancel')!.click());
  expect(byTestId('maker-cancel')).toBeNull();
  expect(byTestId('maker-export-step')).toBeNull();
  fake.serveFiles();
  // The file's digest is checked off the page's timers: wait until the
  // export has let go of it (the page takes the next export).
  await act(async () => {
    await vi.waitFor(() => expect(byTestId(`maker-export-${format}`)?.disabled).toBe(false), { timeout: 5000, interval: 20 });
  });
  await advance(100);
  expect(calls.saved).toEqual([]);
});
