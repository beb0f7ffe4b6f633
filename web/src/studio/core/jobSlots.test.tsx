// @vitest-environment happy-dom
// The job slots: superseding raises the ticket, cancels the native job on
// the desktop only and an online job only while it runs, and forgets the
// online job; leaving the page does the same and marks it unmounted.
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, test } from 'vitest';
import type { ServiceClient, ServiceJob } from '../../service/serviceClient';
import { useJobSlots, type JobSlots } from './jobSlots';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;
const flags = () => window as unknown as Record<string, unknown>;
afterEach(() => delete flags().__BRELVO_DESKTOP__);

function mount() {
  const cancelled: string[] = [];
  const builder = { current: { builder: { cancel: async (id: string) => void cancelled.push(`native:${id}`) } } };
  let slots: JobSlots | null = null;
  function Page() {
    slots = useJobSlots(builder);
    return null;
  }
  const root = createRoot(document.createElement('div'));
  act(() => root.render(createElement(Page)));
  const online = (status: string) => {
    const client = { cancel: async (id: string) => void cancelled.push(`online:${id}`) } as unknown as ServiceClient;
    slots!.onlineJob.current = { client, job: { jobId: 'o1', status } as ServiceJob };
  };
  return { slots: () => slots!, cancelled, online, unmount: () => act(() => root.unmount()) };
}

describe('job slots', () => {
  test.each([
    [true, 'running', ['native:n1', 'online:o1']],
    [false, 'running', ['online:o1']],
    [true, 'succeeded', ['native:n1']],
  ])('desktop %s, online job %s: superseding cancels %j', (desktop, status, cancelled) => {
    if (desktop) flags().__BRELVO_DESKTOP__ = true;
    const page = mount();
    page.slots().nativeJob.current = 'n1';
    page.online(status);
    const before = page.slots().ticket.current;
    page.slots().supersede();
    expect(page.cancelled).toEqual(cancelled);
    expect(page.slots().ticket.current).toBe(before + 1);
    expect(page.slots().onlineJob.current).toBeNull();
    page.unmount();
  });

  test('leaving the page drops every answer and cancels both jobs', () => {
    flags().__BRELVO_DESKTOP__ = true;
    const page = mount();
    const slots = page.slots();
    slots.nativeJob.current = 'n1';
    page.online('running');
    const before = slots.ticket.current;
    expect(slots.mounted.current).toBe(true);
    page.unmount();
    expect(slots.mounted.current).toBe(false);
    expect(slots.ticket.current).toBe(before + 1);
    expect(page.cancelled).toEqual(['native:n1', 'online:o1']);
  });
});
