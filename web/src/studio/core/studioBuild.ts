// The build loop of a studio page: one build of a design on its road (or by
// the page itself), the job record from running to succeeded, failed or
// cancelled, answers kept only while the page, the ticket and the design's
// id and revision are those the build started for; the automatic build of
// each new revision after the delay its change key asks for; and "Hủy".
import { useCallback } from 'react';
import { errorText, isDesktopHost } from '../../native/bridge';
import type { StudioJob } from '../../native/builders';
import type { ServiceClient } from '../../service/serviceClient';
import { useAutoBuildTimer } from '../autoBuildTimer';
import type { BuildState } from './buildState';
import type { JobSlots } from './jobSlots';
import type { StudioDocument } from './studioDocument';
import type { StudioRoads } from './studioRoads';
import { CANCELLED_TEXT, doneJob, FAILURE_FALLBACK, NO_SERVICE_TEXT, type Built, type OptionsRef, type StudioDesign } from './studioTypes';

function failedStatus(message: string, cancelledMark?: string): StudioJob['status'] {
  const cancelled = cancelledMark !== undefined ? message.includes(cancelledMark) : message.includes('hủy') || message.startsWith('Đã ngừng');
  return cancelled ? 'cancelled' : 'failed';
}

export function useStudioBuild<D extends StudioDesign, P, X>(
  optionsNow: OptionsRef<D, P, X>,
  slots: JobSlots,
  state: BuildState<P, X>,
  document: StudioDocument<D>,
  roads: StudioRoads<D, P, X>,
) {
  const { ticket, nativeJob, mounted, cancelNative, cancelOnline } = slots;
  const { setError, setParts, setExtra, setJob, setBuiltRevision, setBusy, setBuilding, showBuilt, free } = state;
  const { docRef } = document;
  const { desktop, connection, onlineService, runNative, runOnline, failedBase } = roads;

  // A design the page builds by itself: at once, without a job to wait for;
  // a failure is shown and the revision counts as built, so that the
  // automatic build does not try it again.
  const buildHere = useCallback(
    (design: D, show: boolean): Built<P, X> | null => {
      ticket.current += 1;
      setError('');
      const jobId = crypto.randomUUID();
      try {
        const reply = optionsNow.current.builder.local?.(design);
        if (!reply) throw new Error(FAILURE_FALLBACK);
        const built = { job: doneJob(design, jobId, reply), parts: reply.parts, extra: reply.extra };
        if (show) showBuilt(built, design.revision);
        return built;
      } catch (failure) {
        const message = errorText(failure, FAILURE_FALLBACK);
        setError(message);
        setParts([]);
        setExtra(undefined);
        setJob({ source: 'native', jobId, projectId: design.id, revision: design.revision, status: 'failed', formats: [], error: message });
        setBuiltRevision(design.revision);
        return null;
      }
    },
    // The state's setters and the refs keep their identity for the page's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const build = useCallback(
    async (design: D = docRef.current, show = true): Promise<Built<P, X> | null> => {
      const o = optionsNow.current;
      if (o.builds.withoutConnection?.(design)) return buildHere(design, show);
      if (!connection || (o.oneNativeJob && nativeJob.current)) return null;
      const client = onlineService;
      if (!desktop && !client) {
        setError(NO_SERVICE_TEXT);
        return null;
      }
      let checked: D;
      try {
        checked = o.prepare ? o.prepare(structuredClone(design)) : design;
      } catch (failure) {
        setError(errorText(failure, FAILURE_FALLBACK));
        return null;
      }
      const mine = ++ticket.current;
      const jobId = crypto.randomUUID();
      const formats = o.jobFormats ?? [];
      const record: StudioJob = { source: 'native', jobId, projectId: design.id, revision: design.revision, status: 'running', formats };
      const sameDesign = () => docRef.current.id === design.id && docRef.current.revision === design.revision;
      const wanted = () => mounted.current && ticket.current === mine;
      // Whether the answer is still taken: for the request, or also only
      // for the design as it was.
      const current = o.keepsEarlierJob ? wanted : () => wanted() && sameDesign();
      const call = { design, checked, jobId, record, current };
      setBusy(true);
      setBuilding(true);
      setError('');
      try {
        const built = desktop ? await runNative(call) : await runOnline(call, client as ServiceClient);
        if (!built) return null;
        if (show && sameDesign()) showBuilt(built, design.revision);
        else setJob(built.job);
        return sameDesign() ? built : null;
      } catch (failure) {
        // A failure is told for the design as it is: an edit cancels the
        // build of the revision before it.
        if (wanted() && sameDesign()) {
          const message = errorText(failure, FAILURE_FALLBACK, { useCommandMessage: o.commandMessages });
          setError(message);
          setJob({ ...failedBase(call), status: failedStatus(message, o.cancelledMark), error: message, formats });
          // The builder's answer on the desktop replaces the view; a failed
          // service job leaves the last model in view.
          if (o.clearOnFailure && desktop) {
            setParts([]);
            setExtra(undefined);
          }
        }
        return null;
      } finally {
        if (nativeJob.current === jobId) {
          nativeJob.current = null;
          free();
        } else if (ticket.current === mine) {
          free();
        }
      }
    },
    [connection, desktop, onlineService, showBuilt, buildHere, runNative, runOnline, failedBase],
  );

  const { doc, changeKey, changeTime } = document;
  const builds = optionsNow.current.builds;
  const buildWithoutConnection = builds.withoutConnection?.(doc) ?? false;
  const waitsForSlot = optionsNow.current.oneNativeJob === true && nativeJob.current !== null;
  useAutoBuildTimer({
    key: `${doc.id}:${doc.revision}`,
    enabled: builds.active && (builds.when?.(doc) ?? true) && (!!connection || buildWithoutConnection) && state.builtRevision !== doc.revision,
    busy: state.busy || waitsForSlot,
    delay: builds.delay(changeKey, doc),
    since: changeTime(doc),
    action: () => void build(docRef.current),
  });

  // "Hủy": the native job or the service's.
  const cancel = useCallback(() => {
    if (optionsNow.current.cancelAtOnce) {
      ticket.current += 1;
      cancelNative();
      cancelOnline();
      setJob((j) => (j ? { ...j, status: 'cancelled', error: CANCELLED_TEXT } : j));
      free();
      return;
    }
    if (isDesktopHost()) cancelNative();
    else cancelOnline();
  }, [optionsNow, ticket, cancelNative, cancelOnline, setJob, free]);

  return { build, cancel };
}
