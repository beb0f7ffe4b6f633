// The slots that tell a studio page's asynchronous answers whether they are
// still wanted: one ticket counter that every build, export and replaced
// design raises, the native job the desktop's builder runs, the online
// road's last job with its service, and whether the page is mounted. Leaving
// the page drops every answer and cancels both roads' jobs. Freeing the
// native slot draws the page again, whoever held it, so that a build that
// waits for the slot starts then.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { isDesktopHost } from '../../native/bridge';
import { isFinalStatus, type ServiceClient, type ServiceJob } from '../../service/serviceClient';

export interface HeldOnlineJob {
  client: ServiceClient;
  job: ServiceJob;
}

export interface JobSlots {
  ticket: MutableRefObject<number>;
  nativeJob: MutableRefObject<string | null>;
  onlineJob: MutableRefObject<HeldOnlineJob | null>;
  mounted: MutableRefObject<boolean>;
  // The builder's cancel of the native job (on the desktop only).
  cancelNative: () => void;
  // The service's cancel of the online job, unless it has ended.
  cancelOnline: () => void;
  // Every answer still on its way is dropped and both roads' jobs are
  // cancelled and forgotten.
  supersede: () => void;
}

// The native job's id, read and set as a ref's; setting it free tells the page.
function useNativeSlot(): MutableRefObject<string | null> {
  const [, setFreed] = useState(0);
  const slot = useRef<MutableRefObject<string | null> | null>(null);
  if (!slot.current) {
    let held: string | null = null;
    slot.current = {
      get current() {
        return held;
      },
      set current(next: string | null) {
        const freed = held !== null && next === null;
        held = next;
        if (freed) setFreed((count) => count + 1);
      },
    };
  }
  return slot.current;
}

export function useJobSlots(cancelBuilder: MutableRefObject<{ builder: { cancel: (jobId: string) => Promise<unknown> } }>): JobSlots {
  const ticket = useRef(0);
  const nativeJob = useNativeSlot();
  const onlineJob = useRef<HeldOnlineJob | null>(null);
  const mounted = useRef(true);

  const cancelNative = useCallback(() => {
    const id = nativeJob.current;
    if (id && isDesktopHost()) void cancelBuilder.current.builder.cancel(id).catch(() => {});
  }, [cancelBuilder]);

  const cancelOnline = useCallback(() => {
    const held = onlineJob.current;
    if (held && !isFinalStatus(held.job.status)) void held.client.cancel(held.job.jobId).catch(() => {});
  }, []);

  const supersede = useCallback(() => {
    ticket.current += 1;
    cancelNative();
    cancelOnline();
    onlineJob.current = null;
  }, [cancelNative, cancelOnline]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      ticket.current += 1;
      cancelNative();
      cancelOnline();
    };
  }, [cancelNative, cancelOnline]);

  return { ticket, nativeJob, onlineJob, mounted, cancelNative, cancelOnline, supersede };
}
