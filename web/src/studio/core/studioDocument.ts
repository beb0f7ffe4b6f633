// The document step of a studio page: the design with its revisions and the
// change key of the last edit, the design as last opened, the revision last
// saved to a file, and a checked design that replaces the page's. Every edit
// cancels a running native build of the old revision; a replaced design
// also drops the old build and frees the page at once.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useKeptDesign } from '../StudioBoundary';
import type { BuildState } from './buildState';
import type { JobSlots } from './jobSlots';
import type { OptionsRef, StudioDesign } from './studioTypes';

export function useStudioDocument<D extends StudioDesign, P, X>(optionsNow: OptionsRef<D, P, X>, slots: JobSlots, state: BuildState<P, X>) {
  // A page started again after it failed to draw takes up its design.
  const { resumed, keep } = useKeptDesign<D>();
  const [doc, setDoc] = useState<D>(() => resumed ?? optionsNow.current.newDocument());
  keep(doc);
  useEffect(() => {
    if (resumed) optionsNow.current.replaced?.(resumed, 'open');
  }, [resumed, optionsNow]);
  const [savedRevision, setSavedRevision] = useState(-1);
  const [changeKey, setChangeKey] = useState('');
  const docRef = useRef(doc);
  docRef.current = doc;
  // The design as it was last opened (restored, opened from a file or the
  // library), before any edit.
  const opened = useRef<D | null>(null);
  const { cancelNative, supersede, nativeJob } = slots;
  const { resetBuild, setError, free } = state;

  // When the edit that made the newest revision was asked for: the
  // automatic build's delay counts from there, not from the page drawing it.
  const changedAt = useRef<{ id: string; revision: number; at: number } | null>(null);

  // Every edit: a change key and one more revision; a running native build
  // of the old revision is of no use any more.
  const change = useCallback(
    (update: (d: D) => D, key = '') => {
      cancelNative();
      setChangeKey(key);
      const at = Date.now();
      setDoc((d) => {
        const next = { ...update(d), revision: d.revision + 1 };
        changedAt.current = { id: next.id, revision: next.revision, at };
        return next;
      });
    },
    [cancelNative],
  );
  const changeTime = (d: D): number | undefined => {
    const made = changedAt.current;
    return made && made.id === d.id && made.revision === d.revision ? made.at : undefined;
  };

  // A checked design replaces the page's; nothing of the old build stays.
  const loadDocument = useCallback(
    (next: D, saved = -1) => {
      supersede();
      opened.current = next;
      optionsNow.current.replaced?.(next, 'open');
      setDoc(next);
      setSavedRevision(saved);
      setChangeKey('');
      resetBuild();
      setError('');
      // The old design's build is cancelled and its answer dropped: the page
      // is free for the new design at once.
      nativeJob.current = null;
      free();
    },
    [supersede, optionsNow, resetBuild, setError, nativeJob, free],
  );

  // Leaving the page with unsaved changes asks first.
  const warnUnsaved = optionsNow.current.warnUnsaved;
  useEffect(() => {
    if (!warnUnsaved) return undefined;
    const warn = (event: BeforeUnloadEvent) => {
      const d = docRef.current;
      if (d.revision > 0 && d.revision !== savedRevision) event.preventDefault();
    };
    window.addEventListener('beforeunload', warn);
    return () => window.removeEventListener('beforeunload', warn);
  }, [warnUnsaved, savedRevision]);

  return { doc, setDoc, docRef, change, changeKey, setChangeKey, changeTime, loadDocument, savedRevision, setSavedRevision, opened, resumed: resumed !== null };
}

export type StudioDocument<D extends StudioDesign> = ReturnType<typeof useStudioDocument<D, unknown, unknown>>;
