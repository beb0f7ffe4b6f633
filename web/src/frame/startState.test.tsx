// @vitest-environment happy-dom
// What the window shows in its first moments, before the policy download
// and the stored connection have answered: the default policy's apps and
// "Dữ liệu trên máy" at once, then what the answers bring.
import { act, createElement, type ComponentType } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { APP_REGISTRY } from './registry';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

const everything = {
  schemaVersion: 1,
  revision: 5,
  applications: Object.fromEntries(APP_REGISTRY.map((entry) => [entry.id, 'enabled'])),
  products: ['keycap', 'charm'],
  templates: {},
};

// A fetch whose replies come when the test lets them, by the end of the address.
function heldFetch() {
  const waiting = new Map<string, (response: Response | Error) => void>();
  const fetcher = vi.fn(
    (url: string) =>
      new Promise<Response>((resolve, reject) => {
        const key = String(url).split('/').pop()!;
        waiting.set(key, (reply) => (reply instanceof Error ? reject(reply) : resolve(reply)));
      }),
  );
  vi.stubGlobal('fetch', fetcher);
  return async (key: string, reply: Response | Error) => {
    await act(async () => {
      while (!waiting.has(key)) await new Promise((r) => setTimeout(r, 0));
      waiting.get(key)!(reply);
      await new Promise((r) => setTimeout(r, 0));
    });
  };
}

async function render(component: ComponentType) {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(createElement(component)));
  return { host, close: () => act(async () => root.unmount()).then(() => host.remove()) };
}

// A fresh page: the policy store is made anew from what local storage holds.
async function freshLauncher() {
  vi.resetModules();
  const policy = await import('../policy/experience');
  const { Launcher } = await import('./Launcher');
  function Page() {
    return createElement(Launcher, { policy: policy.useExperiencePolicy(), onSelect: () => {} });
  }
  const shown = await render(Page);
  const tiles = () => [...shown.host.querySelectorAll('.app-tile')].map((tile) => tile.getAttribute('data-app'));
  const count = () => shown.host.querySelector('.app-count')?.textContent;
  return { ...shown, policy, tiles, count };
}

const DEFAULT_APPS = ['maker', 'production', 'manufacturing', 'settings'];

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
  delete (window as { __BRELVO_DESKTOP__?: boolean }).__BRELVO_DESKTOP__;
});

describe('the launcher at a first start', () => {
  it.each([
    ['the download brings its apps', new Response(JSON.stringify(everything)), 30],
    ['the download fails: the default apps stay', new Error('offline'), DEFAULT_APPS.length],
  ])('lists the default policy’s apps at once; %s', async (_case, answer, after) => {
    const reply = heldFetch();
    const page = await freshLauncher();
    void page.policy.refreshPolicy();
    expect([page.tiles(), page.count()]).toEqual([DEFAULT_APPS, '4 ứng dụng']);
    await reply('experience.json', answer);
    expect([page.tiles().length, page.count()]).toEqual([after, `${after} ứng dụng`]);
    await page.close();
  });

  it('a stored policy is shown at once', async () => {
    heldFetch();
    localStorage.setItem('brelvo-experience-policy-v1', JSON.stringify(everything));
    const page = await freshLauncher();
    void page.policy.refreshPolicy();
    expect(page.tiles()).toHaveLength(30);
    await page.close();
  });
});

describe('the connection pill at start on the desktop', () => {
  it.each([
    ['nothing stored', new Response('null', { headers: { 'Content-Type': 'application/json' } }), 'Dữ liệu trên máy'],
    [
      'a stored connection',
      new Response(JSON.stringify({ token: 'k'.repeat(30), url: 'http://127.0.0.1:4318' }), { headers: { 'Content-Type': 'application/json' } }),
      'Đã kết nối',
    ],
  ])('reads "Dữ liệu trên máy" until the stored connection is read: %s', async (_case, stored, after) => {
    (window as { __BRELVO_DESKTOP__?: boolean }).__BRELVO_DESKTOP__ = true;
    const reply = heldFetch();
    const { ServiceProvider } = await import('../settings/ServiceContext');
    const { Header } = await import('./Header');
    const { defaultPolicy } = await import('../policy/experience');
    const noop = () => {};
    function Page() {
      return createElement(
        ServiceProvider,
        null,
        createElement(Header, {
          section: 'home', policy: defaultPolicy(), dark: false, appsButton: { current: null },
          onHome: noop, onApps: noop, onSettings: noop, onHelp: noop, onTheme: noop,
        }),
      );
    }
    const page = await render(Page);
    const pill = () => page.host.querySelector('.connection-pill')!.textContent;
    expect(pill()).toBe('Dữ liệu trên máy');
    await reply('load_service_connection', stored);
    expect(pill()).toBe(after);
    await page.close();
  });
});
