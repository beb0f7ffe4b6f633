// The edit history of a studio page: up to 20 entries of {document, build of
// that revision}; a build that finishes for a revision completes its entry.
// Undo and redo keep the design's id, raise the revision, cancel a running
// native build and bring the entry's parts back as stale.
import { useMemo } from 'react';
import { useEditHistory, type EditHistory } from '../../template/editHistory';
import type { BuildState } from './buildState';
import type { JobSlots } from './jobSlots';
import type { StudioDocument } from './studioDocument';
import type { Built, OptionsRef, StudioDesign } from './studioTypes';

export const STUDIO_HISTORY_LIMIT = 20;

export function useStudioHistory<D extends StudioDesign, P, X>(optionsNow: OptionsRef<D, P, X>, slots: JobSlots, state: BuildState<P, X>, document: StudioDocument<D>): EditHistory {
  const { doc, docRef, setDoc, changeKey, setChangeKey } = document;
  const { job, parts, extra, builtRevision } = state;
  const shownBuild = builtRevision === doc.revision && job?.status === 'succeeded' && parts.length > 0;
  const snapshot = useMemo(
    (): { doc: D; built: Built<P, X> | null; kept: unknown } => ({ doc, built: shownBuild && job ? { job, parts, extra } : null, kept: optionsNow.current.historyState?.() }),
    // A build that finishes for this revision completes the same history entry.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [doc.revision, doc.id, shownBuild],
  );
  const historyKey = optionsNow.current.historyKey;
  return useEditHistory(
    historyKey ? historyKey(doc) : doc.id,
    doc.revision,
    snapshot,
    (s) => {
      slots.ticket.current += 1;
      slots.cancelNative();
      state.setError('');
      state.resetBuild();
      state.free();
      const revision = docRef.current.revision + 1;
      if (s.built) {
        state.setParts(s.built.parts);
        state.setExtra(s.built.extra);
        state.setJob({ ...s.built.job, revision });
        state.setBuiltRevision(revision);
        state.setStale(true);
      }
      setChangeKey('');
      const next = { ...s.doc, id: docRef.current.id, revision };
      optionsNow.current.replaced?.(next, 'history', s.kept);
      setDoc(next);
    },
    STUDIO_HISTORY_LIMIT,
    changeKey,
  );
}
