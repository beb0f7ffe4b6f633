// The checkpoint hook each studio mounts: at mount it offers the newest
// stored design of its kind back (only while the user has not edited),
// it opens designs that the library sends with "kvt:open-design", and it
// stores the document 3 s after the last change, at an idle moment, one
// write after another. A design taken back from the store is not an edit:
// it is not written again (its date and place in the library stay) until
// the user changes it.
import { useEffect, useRef, useState } from 'react';
import { checkpointDesign, buildDesignRecord, newestDesign, type DesignKind, type DesignSummary } from './designStore';

export const CHECKPOINT_DELAY_MS = 3_000;
export const IDLE_TIMEOUT_MS = 2_000;
export const OPEN_DESIGN_EVENT = 'kvt:open-design';

export const RESTORED_TEXT = 'Đã phục hồi thiết kế trên máy';
export const OPENED_TEXT = 'Đã mở thiết kế từ thư viện';
export const SAVED_TEXT = 'Đã lưu bản phục hồi trên máy';
export const NOT_SAVED_PREFIX = 'Chưa lưu bản phục hồi: ';
// The checkpoint part of a studio's status line before anything was stored.
export const OFFLINE_DESIGN_TEXT = 'thiết kế offline';

export interface OpenDesignDetail {
  kind: string;
  document: unknown;
  // A design file handed over by another page of the same kind: opened,
  // but not announced as coming from the library.
  fromFile?: boolean;
  // A design as the store holds it (the library's): opening it is no edit.
  stored?: boolean;
}

// Which designs of its kind a studio takes: the keycap and the timetable
// pages share the kind "manufacturing" and each takes its own products.
export interface CheckpointScope {
  summary?: (summary: DesignSummary) => boolean;
  document?: (document: unknown) => boolean;
}

// Shows a design; it may answer the change key that the shown design will
// have, so that a design taken from the store is known as stored already.
type Restore = (document: Record<string, unknown>) => void | string | Promise<void | string>;

function idle(): Promise<void> {
  return new Promise((resolve) => {
    const w = globalThis as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number };
    if (typeof w.requestIdleCallback === 'function') w.requestIdleCallback(() => resolve(), { timeout: IDLE_TIMEOUT_MS });
    else resolve();
  });
}

export function saveFailureText(failure: unknown): string {
  return NOT_SAVED_PREFIX + (failure instanceof Error ? failure.message : 'Lỗi lưu trữ');
}

export function useDesignCheckpoint(
  kind: DesignKind,
  document: unknown,
  restore: Restore,
  saving = true,
  changeKey?: string,
  scope: CheckpointScope = {},
): string {
  const key = changeKey ?? JSON.stringify(document);
  const [ready, setReady] = useState(false);
  const [status, setStatus] = useState('');
  const lastSaved = useRef('');
  const keyNow = useRef(key);
  keyNow.current = key;
  const documentNow = useRef(document);
  documentNow.current = document;
  const restoreNow = useRef(restore);
  restoreNow.current = restore;
  const scopeNow = useRef(scope);
  scopeNow.current = scope;
  const chain = useRef<Promise<void>>(Promise.resolve());

  // Restore at mount (and when the kind changes).
  useEffect(() => {
    let live = true;
    const keyAtMount = keyNow.current;
    setReady(false);
    lastSaved.current = '';
    (async () => {
      try {
        const stored = await newestDesign(kind, (summary) => scopeNow.current.summary?.(summary) ?? true);
        if (stored && live && keyNow.current === keyAtMount) {
          const restoredKey = await restoreNow.current(stored);
          if (typeof restoredKey === 'string') lastSaved.current = restoredKey;
          if (live) setStatus(RESTORED_TEXT);
        }
      } catch {
        // silent: the studio keeps its fresh document
      }
      if (live) setReady(true);
    })();
    return () => {
      live = false;
    };
  }, [kind]);

  // Designs opened from the library.
  useEffect(() => {
    const open = (event: Event) => {
      const detail = (event as CustomEvent<OpenDesignDetail>).detail;
      if (!detail || detail.kind !== kind) return;
      if (scopeNow.current.document && !scopeNow.current.document(detail.document)) return;
      void (async () => {
        try {
          const record = buildDesignRecord(kind, detail.document);
          const openedKey = await restoreNow.current(record.document);
          if (detail.stored && typeof openedKey === 'string') lastSaved.current = openedKey;
          if (!detail.fromFile) setStatus(OPENED_TEXT);
        } catch (failure) {
          setStatus(failure instanceof Error && failure.message ? failure.message : 'Thiết kế không hợp lệ');
        }
      })();
    };
    window.addEventListener(OPEN_DESIGN_EVENT, open);
    return () => window.removeEventListener(OPEN_DESIGN_EVENT, open);
  }, [kind]);

  // Saving: 3 s of calm, then an idle moment, then the write in the chain.
  useEffect(() => {
    if (!ready || !saving || key === lastSaved.current) return undefined;
    let cancelled = false;
    const snapshot = documentNow.current;
    const savedKey = key;
    const timer = setTimeout(() => {
      void idle().then(() => {
        chain.current = chain.current
          .catch(() => {})
          .then(async () => {
            if (cancelled) return;
            try {
              await checkpointDesign(kind, snapshot);
              lastSaved.current = savedKey;
              setStatus(SAVED_TEXT);
            } catch (failure) {
              setStatus(saveFailureText(failure));
            }
          });
      });
    }, CHECKPOINT_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [ready, saving, key, kind]);

  return status;
}
