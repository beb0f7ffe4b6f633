// @vitest-environment happy-dom
// The root view as a whole page: the brand button's name, and a studio
// that a policy refresh withdraws for a while keeps its unsaved edits.
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

const policyWith = (revision: number, timetable: boolean) => ({
  schemaVersion: 1,
  revision,
  applications: { maker: 'enabled', production: 'enabled', manufacturing: 'enabled', settings: 'enabled', timetable: timetable ? 'enabled' : 'hidden' },
  products: timetable ? ['keycap', 'timetable'] : ['keycap'],
  templates: {},
});

// The page as it starts with a stored policy; `publish` sets what the next
// policy download answers, and a window focus asks for it.
async function openPage(stored: object) {
  localStorage.setItem('brelvo-experience-policy-v1', JSON.stringify(stored));
  let published = stored;
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) =>
      String(url).endsWith('/experience.json') ? new Response(JSON.stringify(published)) : new Response('', { status: 404 }),
    ),
  );
  vi.resetModules();
  const { Root } = await import('./Root');
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(createElement(Root)));
  const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 20)));
  await settle();
  return {
    host,
    async publish(policy: object) {
      published = policy;
      await act(async () => void window.dispatchEvent(new Event('focus')));
      await settle();
    },
    close: () => act(async () => root.unmount()).then(() => host.remove()),
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('root view', { timeout: 30_000 }, () => {
  it('names the brand button by the brand and where it goes, without the publisher line', async () => {
    const page = await openPage(policyWith(2, false));
    const brand = page.host.querySelector('.brand')!;
    const button = brand.querySelector('button')!;
    expect(button.getAttribute('aria-label')).toBe('Brelvo — về trang chủ');
    // The name holds what the button shows; the publisher line is seen beside it.
    expect(button.textContent).toBe('Brelvo');
    expect(brand.querySelector('small')?.textContent).toBe('morvane');
    await page.close();
  });

  it('keeps the timetable studio and its unsaved edit while a policy withdraws it and gives it back', async () => {
    const page = await openPage(policyWith(2, true));
    const studio = () => page.host.querySelector('[data-studio="timetable"]');
    const subject = page.host.querySelector('[data-setting="monHoc.ds.ten"] input') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(subject, 'Văn');
      subject.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const edited = studio()!;
    const revision = edited.getAttribute('data-revision');
    expect(Number(revision)).toBeGreaterThan(0);

    await page.publish(policyWith(3, false));
    expect(studio()).toBe(edited);
    await page.publish(policyWith(4, true));
    expect(studio()).toBe(edited);
    expect(edited.getAttribute('data-revision')).toBe(revision);
    expect((page.host.querySelector('[data-setting="monHoc.ds.ten"] input') as HTMLInputElement).value).toBe('Văn');
    await page.close();
  });
});
