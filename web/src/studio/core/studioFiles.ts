// Design files and the checkpoint of a studio page. "Lưu": the checked
// document as JSON, noting the saved revision. "Mở": a size cap before the
// file is read, the studio's reading and question, a design outside the
// page's scope handed to the page of its kind that takes it, else the design
// replaces the page's. The checkpoint keeps the design on the computer while
// saving is on and restores the newest design of the studio's own at start.
import { errorText, saveJsonFile } from '../../native/bridge';
import { OPEN_DESIGN_EVENT, useDesignCheckpoint, type OpenDesignDetail } from '../../designs/useDesignCheckpoint';
import type { BuildState } from './buildState';
import type { StudioDocument } from './studioDocument';
import { FAILURE_FALLBACK, type OpenFileSpec, type OptionsRef, type StudioDesign } from './studioTypes';

export function useStudioFiles<D extends StudioDesign, P, X>(optionsNow: OptionsRef<D, P, X>, state: BuildState<P, X>, document: StudioDocument<D>) {
  const { doc, docRef, loadDocument, setSavedRevision } = document;
  const { setError } = state;
  const recordOf = (d: D) => (optionsNow.current.recordOf ? optionsNow.current.recordOf(d) : d);
  const failed = (failure: unknown, fallback: string) => setError(errorText(failure, fallback, { useCommandMessage: optionsNow.current.commandMessages }));

  const saveDocument = async (name: string) => {
    try {
      const checked = optionsNow.current.check(structuredClone(recordOf(doc)));
      const saved = await saveJsonFile(recordOf(checked), name);
      if (saved !== null && docRef.current.id === checked.id) setSavedRevision(checked.revision);
    } catch (failure) {
      failed(failure, FAILURE_FALLBACK);
    }
  };

  const openFile = async (file: File, spec: OpenFileSpec<D>) => {
    try {
      // Refused before the file is read at all.
      if (file.size > spec.maxBytes) throw new Error(spec.tooLarge);
      const next = spec.read(await file.text(), file.size);
      if (!spec.confirm(next)) return;
      const scope = optionsNow.current.scope?.document;
      if (scope && !scope(next)) {
        // Another page of the kind takes it (the keycap and the timetable pages).
        const detail: OpenDesignDetail = { kind: optionsNow.current.kind, document: next, fromFile: true };
        window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail }));
        spec.handedOver?.(next);
        return;
      }
      loadDocument(next, next.revision);
    } catch (failure) {
      // errorText turns the parser's failure of a file that is no JSON into
      // the screen's own sentence, as any other bad design file.
      failed(failure, spec.fallback);
    }
  };

  const options = optionsNow.current;
  const checkpointStatus = useDesignCheckpoint(
    options.kind,
    recordOf(doc),
    (stored) => {
      const restored = optionsNow.current.check(stored);
      loadDocument(restored, -1);
      return `${restored.id}:${restored.revision}`;
    },
    options.savingOn(doc),
    `${doc.id}:${doc.revision}`,
    options.scope,
    // A design taken up after a failure is newer than any stored copy.
    !document.resumed,
  );

  return { saveDocument, openFile, checkpointStatus };
}
