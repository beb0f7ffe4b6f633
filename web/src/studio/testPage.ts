// Test fixture of a studio page under fake timers: a fresh host element and
// React root for each test, the desktop host flag set or cleared, and
// `advance`, which runs the page's timers inside act (`settle`: until a
// state has come).
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { vi } from 'vitest';

export interface TestPage {
  host: HTMLElement;
  root: Root;
}

// React runs the page's updates inside the tests' act.
(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

const flags = () => window as unknown as Record<string, unknown>;

// `desktop`: true, the page runs in the desktop host; false, in a browser;
// undefined, as the flag already stands.
export function openTestPage(desktop?: boolean): TestPage {
  vi.useFakeTimers();
  if (desktop === true) flags().__BRELVO_DESKTOP__ = true;
  if (desktop === false) delete flags().__BRELVO_DESKTOP__;
  const host = document.createElement('div');
  document.body.append(host);
  return { host, root: createRoot(host) };
}

export function closeTestPage(page: TestPage, clearDesktop = false): void {
  act(() => page.root.unmount());
  page.host.remove();
  vi.useRealTimers();
  if (clearDesktop) delete flags().__BRELVO_DESKTOP__;
}

export async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

// Runs the page's timers in small steps until `condition` holds (at most
// `limitMs` of page time).
export async function settle(condition: () => boolean, limitMs = 5000): Promise<void> {
  for (let waited = 0; !condition(); waited += 10) {
    if (waited > limitMs) throw new Error(`never came: ${String(condition)}`);
    await advance(10);
  }
}
