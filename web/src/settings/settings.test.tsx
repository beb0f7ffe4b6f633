// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ServiceClient } from '../service/serviceClient';
import { ConnectionActions, FORGET_FAILED } from './connection';
import { SettingsPage, tabAfterKey } from './SettingsPage';
import { ServiceProvider, storedService } from './ServiceContext';
import { progressStatus } from './updater';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

const TOKEN = 'k'.repeat(30);

// A stored-connection file as the native commands keep it, and a service
// whose catalogue answers when the test lets it.
function rig(desktop = true) {
  let stored: { url: string; token: string } | null = null;
  const calls: string[] = [];
  const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
    calls.push(name);
    if (name === 'save_service_connection') stored = (args?.connection as typeof stored) ?? null;
    return null;
  });
  const releases: Array<() => void> = [];
  const fetched: string[] = [];
  const fetcher = ((input: RequestInfo | URL) => {
    fetched.push(String(input));
    return new Promise<Response>((resolve) => {
      releases.push(() => resolve(new Response('{"capabilities":{"geometryPreview":true}}', { status: 200 })));
    });
  }) as typeof fetch;
  let held: ServiceClient | null = null;
  const actions = new ConnectionActions({
    desktop,
    invoke,
    hold: (client) => {
      held = client;
    },
    makeClient: (token) => new ServiceClient({ url: 'http://127.0.0.1:4318', token }, fetcher),
  });
  const answer = async () => {
    while (releases.length === 0) await Promise.resolve();
    releases.shift()!();
  };
  return { actions, invoke, calls, fetched, answer, stored: () => stored, held: () => held, setStored: (s: typeof stored) => (stored = s) };
}

describe('connection actions', () => {
  it('connects with remember on: the catalogue proves the token, then it is stored and held', async () => {
    const r = rig();
    const done = r.actions.connect(`  ${TOKEN}  `, true);
    await r.answer();
    expect(await done).toEqual({ ok: true });
    expect(r.stored()).toEqual({ url: 'http://127.0.0.1:4318', token: TOKEN });
    expect(r.held()?.connection.token).toBe(TOKEN);
  });

  it('remember off removes an older stored connection', async () => {
    const r = rig();
    r.setStored({ url: 'http://127.0.0.1:4318', token: 'o'.repeat(30) });
    const done = r.actions.connect(TOKEN, false);
    await r.answer();
    await done;
    expect(r.stored()).toBeNull();
    expect(r.held()).not.toBeNull();
  });

  it('disconnect keeps the stored connection; forget removes it', async () => {
    const r = rig();
    const done = r.actions.connect(TOKEN, true);
    await r.answer();
    await done;
    r.actions.disconnect();
    expect(r.held()).toBeNull();
    expect(r.stored()).not.toBeNull();
    expect(await r.actions.forget()).toEqual({ ok: true });
    expect(r.stored()).toBeNull();
  });

  it('a 23-character token is refused before any request', async () => {
    const r = rig();
    const result = await r.actions.connect('t'.repeat(23), true);
    expect(result).toEqual({ ok: false, error: 'Thông tin kết nối hoặc token không hợp lệ' });
    expect(r.fetched).toHaveLength(0);
    expect(r.calls).toHaveLength(0);
  });

  it('a late catalogue reply after disconnect does not reconnect', async () => {
    const r = rig();
    const done = r.actions.connect(TOKEN, true);
    r.actions.disconnect();
    await r.answer();
    expect(await done).toEqual({ ok: false, stale: true });
    expect(r.held()).toBeNull();
    expect(r.calls).not.toContain('save_service_connection');
  });

  it('in a browser nothing is stored', async () => {
    const r = rig(false);
    const done = r.actions.connect(TOKEN, true);
    await r.answer();
    await done;
    expect(r.calls).toHaveLength(0);
    expect(r.held()).not.toBeNull();
  });

  it('a failed forget shows its sentence and keeps the service', async () => {
    let held: unknown = 'kept';
    const actions = new ConnectionActions({
      desktop: true,
      invoke: async () => {
        throw { code: 'WRITE_FAILED', message: 'x' };
      },
      hold: (c) => {
        held = c;
      },
    });
    expect(await actions.forget()).toEqual({ ok: false, error: FORGET_FAILED });
    expect(held).toBe('kept');
  });

  it('a connection the desktop cannot remember shows the desktop sentence, and nothing is held', async () => {
    const sentence = 'Không lưu được kết nối: không mở được kho khóa của hệ thống (Secret Service). Hãy mở khóa kho khóa rồi thử lại.';
    let held: unknown = 'kept';
    const actions = new ConnectionActions({
      desktop: true,
      invoke: async () => {
        throw { code: 'WRITE_FAILED', message: sentence };
      },
      hold: (c) => {
        held = c;
      },
      makeClient: (token) => new ServiceClient({ url: 'http://127.0.0.1:4318', token }, async () => new Response('{}', { status: 200 })),
    });
    expect(await actions.connect(TOKEN, true)).toEqual({ ok: false, error: sentence });
    expect(held).toBe('kept');
  });
});

describe('stored connection at start', () => {
  it.each([
    [null, null],
    [{ url: 'https://elsewhere.example', token: TOKEN }, 'http://127.0.0.1:4318'],
  ])('%j', async (stored, url) => {
    const client = await storedService(async () => stored);
    expect(client?.connection.url ?? null).toBe(url);
  });
});

describe('settings page pieces', () => {
  it.each([
    [0, 'ArrowDown', 1],
    [2, 'ArrowRight', 0],
    [0, 'ArrowUp', 2],
    [1, 'ArrowLeft', 0],
    [1, 'Home', 0],
    [0, 'End', 2],
    [1, 'a', null],
  ])('from tab %i the key %s selects %s', (from, key, to) => {
    expect(tabAfterKey(from, key, 3)).toBe(to);
  });

  it.each([
    [0, null, 'Đang tải bản cập nhật…'],
    [500, 0, 'Đang tải bản cập nhật…'],
    [500, 1000, 'Đang tải: 50%'],
    [1500, 1000, 'Đang tải: 100%'],
  ])('received %i of %s shows %s', (received, total, text) => {
    expect(progressStatus(received, total)).toBe(text);
  });
});

describe('settings page in a browser', () => {
  let container: HTMLDivElement | null = null;
  afterEach(() => {
    container?.remove();
    container = null;
  });

  it('shows the tabs, the unconnected state and no desktop-only controls', async () => {
    container = document.createElement('div');
    document.body.appendChild(container);
    const root = createRoot(container);
    await act(async () => {
      root.render(
        <ServiceProvider>
          <SettingsPage active connectionRequests={0} onUpdateFound={() => {}} dark={false} onDarkChange={() => {}} />
        </ServiceProvider>,
      );
    });
    const tabs = [...container.querySelectorAll('[role="tab"]')].map((t) => t.textContent);
    expect(tabs).toEqual(['Kết nối', 'Giao diện', 'Cập nhật']);
    expect(container.querySelector('[data-testid="connection-state"]')?.textContent).toBe(
      'Chưa kết nối · vẫn có thể thiết kế và lưu offline',
    );
    expect(container.textContent).not.toContain('Quên kết nối đã lưu');
    expect(container.textContent).toContain('Phiên bản hiện tại: bản xem trước');
    const connect = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Kết nối service')!;
    expect(connect.disabled).toBe(true);
    await act(async () => root.unmount());
  });
});

describe('settings page connection tab', () => {
  let container: HTMLDivElement;
  let root: ReturnType<typeof createRoot>;
  const page = (active: boolean) => (
    <ServiceProvider>
      <SettingsPage active={active} connectionRequests={0} onUpdateFound={() => {}} dark={false} onDarkChange={() => {}} />
    </ServiceProvider>
  );
  const button = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text)!;
  const field = () => container.querySelector('#settings-token') as HTMLInputElement;

  async function open() {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    await act(async () => root.render(page(true)));
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field(), TOKEN);
      field().dispatchEvent(new Event('input', { bubbles: true }));
    });
  }

  afterEach(async () => {
    await act(async () => root.unmount());
    container.remove();
    vi.unstubAllGlobals();
  });

  it('a revealed token is hidden again when the user leaves the settings', async () => {
    await open();
    await act(async () => button('Hiện').click());
    expect(field().type).toBe('text');
    await act(async () => root.render(page(false)));
    await act(async () => root.render(page(true)));
    expect(field().type).toBe('password');
  });

  // The web view's own words ("Load failed") never reach the screen.
  it.each([
    ['an unreachable service', () => Promise.reject(new TypeError('Load failed')), 'Không kết nối được máy chủ. Kiểm tra kết nối mạng rồi thử lại.'],
    ['a reply that is not JSON', () => Promise.resolve(new Response('<html>')), 'Máy chủ trả dữ liệu không đọc được.'],
  ])('connecting to %s says so in Vietnamese', async (_what, reply, sentence) => {
    vi.stubGlobal('fetch', vi.fn(reply));
    await open();
    await act(async () => button('Kết nối service').click());
    await vi.waitFor(() => expect(container.querySelector('[role="alert"]')?.textContent).toBe(sentence));
    expect(container.querySelector('[data-testid="connection-state"]')?.textContent).toContain('Chưa kết nối');
  });
});

describe('update panel on the desktop', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    delete (window as { __BRELVO_DESKTOP__?: boolean }).__BRELVO_DESKTOP__;
  });

  it('a re-check that fails takes the found update off the banner too', async () => {
    (window as { __BRELVO_DESKTOP__?: boolean }).__BRELVO_DESKTOP__ = true;
    const checks = [
      new Response(JSON.stringify({ rid: 7, version: '1.2.0', body: '' }), { headers: { 'Content-Type': 'application/json' } }),
      new Response(JSON.stringify({ code: 'UPDATE_CHECK_FAILED', message: 'offline' }), { status: 500, headers: { 'Content-Type': 'application/json' } }),
    ];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => (String(url).endsWith(encodeURIComponent('plugin:updater|check')) ? checks.shift()! : new Response('null'))),
    );
    const { UpdatePanel, CHECK_FAILED } = await import('./UpdatePanel');
    const banner: string[] = [];
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<UpdatePanel onScreen onUpdateFound={(version) => banner.push(version)} />));
    await vi.waitFor(() => expect(banner).toEqual(['1.2.0']));
    const again = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Kiểm tra cập nhật')!;
    await act(async () => again.click());
    await vi.waitFor(() => expect(host.querySelector('[role="alert"]')?.textContent).toBe(CHECK_FAILED));
    expect(banner.at(-1)).toBe('');
    expect(host.textContent).not.toContain('Tải và cập nhật');
    await act(async () => root.unmount());
    host.remove();
  });
});

describe('service context at start on the desktop', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    delete (window as { __BRELVO_DESKTOP__?: boolean }).__BRELVO_DESKTOP__;
  });

  // Renders the provider with a probe of the held service; the stored
  // connection's reply comes when the test releases it.
  async function mount(dropFirst: boolean) {
    (window as { __BRELVO_DESKTOP__?: boolean }).__BRELVO_DESKTOP__ = true;
    let release: () => void = () => {};
    vi.stubGlobal(
      'fetch',
      vi.fn(
        (url: string) =>
          new Promise<Response>((resolve) => {
            if (!String(url).endsWith('load_service_connection')) return resolve(new Response('null'));
            release = () =>
              resolve(new Response(JSON.stringify({ token: TOKEN, url: 'http://127.0.0.1:4318' }), { headers: { 'Content-Type': 'application/json' } }));
          }),
      ),
    );
    let seen: { service: ServiceClient | null; setService: (s: ServiceClient | null) => void } | null = null;
    const { useServiceContext } = await import('./ServiceContext');
    function Probe() {
      seen = useServiceContext();
      return null;
    }
    const host = document.createElement('div');
    const root = createRoot(host);
    await act(async () => root.render(<ServiceProvider><Probe /></ServiceProvider>));
    if (dropFirst) await act(async () => seen!.setService(null));
    await act(async () => {
      release();
      await new Promise((r) => setTimeout(r, 0));
    });
    const held = seen!.service;
    await act(async () => root.unmount());
    return held as ServiceClient | null;
  }

  it('the stored connection becomes the held service with the built-in address', async () => {
    const held = await mount(false);
    expect(held?.connection).toEqual({ url: 'http://127.0.0.1:4318', token: TOKEN });
  });

  it('a disconnect before the stored reply arrives drops the reply', async () => {
    expect(await mount(true)).toBeNull();
  });

  // The key store of the system could not give the stored connection: the
  // page starts unconnected and the connection tab says why.
  it('a stored connection that cannot be read shows its reason on the connection tab', async () => {
    const sentence = 'Chưa đọc được kết nối đã lưu: không mở được kho khóa của hệ thống (Secret Service). Hãy mở khóa kho khóa rồi mở lại Brelvo.';
    (window as { __BRELVO_DESKTOP__?: boolean }).__BRELVO_DESKTOP__ = true;
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) =>
        String(url).endsWith('load_service_connection')
          ? new Response(JSON.stringify({ code: 'READ_FAILED', message: sentence }), { status: 400, headers: { 'Content-Type': 'application/json' } })
          : new Response('null', { headers: { 'Content-Type': 'application/json' } }),
      ),
    );
    const host = document.createElement('div');
    const root = createRoot(host);
    await act(async () => {
      root.render(
        <ServiceProvider>
          <SettingsPage active connectionRequests={0} onUpdateFound={() => {}} dark={false} onDarkChange={() => {}} />
        </ServiceProvider>,
      );
    });
    await vi.waitFor(() => expect(host.querySelector('[data-testid="stored-connection-failure"]')?.textContent).toBe(sentence));
    expect(host.querySelector('[data-testid="connection-state"]')?.textContent).toBe('Chưa kết nối · vẫn có thể thiết kế và lưu offline');
    await act(async () => root.unmount());
  });
});
