import { act } from 'react';

// Lets the page's timers and promises run, a few milliseconds at a time
// inside act, until `condition` holds: a test waits for what the page does,
// never for a fixed time. The deadline only stops a test that would hang.
export async function until(condition: () => boolean, what = String(condition), limitMs = 30_000): Promise<void> {
  const end = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await act(async () => new Promise((r) => setTimeout(r, 10)));
  }
}
