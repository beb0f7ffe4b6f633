// The core every studio page runs on, composed of one hook per concern (see
// docs/studio-core.md): the job slots, what the page shows of its builds,
// the document step, the two roads, the build loop, exports, the edit
// history, design files with the checkpoint, templates and the failure
// shown. A studio hands in its own document rules and builder calls.
import { useCallback, useRef } from 'react';
import { useBuildState } from './core/buildState';
import { useJobSlots } from './core/jobSlots';
import { useStudioBuild } from './core/studioBuild';
import { useStudioDocument } from './core/studioDocument';
import { useStudioExports } from './core/studioExports';
import { useShownFailure } from './core/studioFailure';
import { useStudioFiles } from './core/studioFiles';
import { useStudioHistory } from './core/studioHistory';
import { useStudioRoads } from './core/studioRoads';
import { useStudioTemplates } from './core/studioTemplates';
import type { StudioCoreOptions, StudioDesign } from './core/studioTypes';

export * from './core/studioTypes';
export { GLYPH_FIX_TEXT, UNKNOWN_GLYPH, UNPRINTABLE_FIX_TEXT, glyphFailure, glyphMessage, shownFailure, unprintableMessage, unsupportedGlyph, withoutCharacters, type GlyphFailure } from './core/studioFailure';

export function useStudioCore<D extends StudioDesign, P, X = never>(options: StudioCoreOptions<D, P, X>) {
  const optionsNow = useRef(options);
  optionsNow.current = options;
  const slots = useJobSlots(optionsNow);
  const state = useBuildState<P, X>();
  const document = useStudioDocument(optionsNow, slots, state);
  const roads = useStudioRoads(optionsNow, slots, state, document.doc.id);
  const { build, cancel } = useStudioBuild(optionsNow, slots, state, document, roads);
  const history = useStudioHistory(optionsNow, slots, state, document);
  const { cancelExport, ...exports } = useStudioExports(optionsNow, slots, state, document, roads, build);
  // "Hủy": a running export is marked first, so that its file is not saved.
  const cancelAll = useCallback(() => {
    cancelExport();
    cancel();
  }, [cancelExport, cancel]);
  const files = useStudioFiles(optionsNow, state, document);
  const templates = useStudioTemplates(optionsNow, document);
  const failure = useShownFailure(state.error, state.job, options.glyphText?.(document.doc));
  const { setBuilding: _building, showBuilt: _shown, free: _free, ...shown } = state;
  const { setChangeKey: _changeKey, setSavedRevision: _saved, opened, ...design } = document;

  return {
    desktop: roads.desktop,
    connection: roads.connection,
    onlineService: roads.onlineService,
    ...design,
    ...shown,
    failure,
    ticket: slots.ticket,
    nativeJob: slots.nativeJob,
    cancelNative: slots.cancelNative,
    build,
    cancel: cancelAll,
    history,
    ...exports,
    ...files,
    ...templates,
    opened: () => opened.current,
  };
}
