// The exports of a studio page. A stale build (brought back by the history)
// is rebuilt first; the answer is dropped when the page moved on (ticket,
// service, design id and revision); the bytes go through the viewer's print
// layout, or straight to the save dialog, and the console tells where the
// file went. While it works the export names its step, and on the desktop it
// holds the native job slot under its own job ids, so that "Hủy" or an edit
// cancels it. Also the service's file of an online job.
import { useCallback, useRef, useState } from 'react';
import { errorText, saveFile } from '../../native/bridge';
import { saveWithLayout } from '../../print/printFiles';
import type { ViewerLayout } from '../../print/printLayout';
import type { BuildState } from './buildState';
import type { JobSlots } from './jobSlots';
import type { StudioDocument } from './studioDocument';
import type { StudioRoads } from './studioRoads';
import { FAILURE_FALLBACK, NO_SERVICE_TEXT, type Built, type ExportSpec, type OptionsRef, type StudioDesign } from './studioTypes';

export function useStudioExports<D extends StudioDesign, P, X>(
  optionsNow: OptionsRef<D, P, X>,
  slots: JobSlots,
  state: BuildState<P, X>,
  document: StudioDocument<D>,
  roads: StudioRoads<D, P, X>,
  build: (design: D) => Promise<Built<P, X> | null>,
) {
  // The running export's step, shown while it works.
  const [exportStep, setExportStep] = useState<string | null>(null);
  const printLayout = useRef<ViewerLayout | null>(null);
  const { ticket, nativeJob, mounted, onlineJob } = slots;
  const { job, parts, extra, stale, busy, setBusy, setError, tell } = state;
  const { doc, docRef } = document;
  const { desktop, serviceNow } = roads;

  const exportable = !busy && job?.status === 'succeeded' && job.projectId === doc.id && job.revision === doc.revision;

  // The running export, marked by "Hủy": its file is not saved, whichever
  // road made it (a browser's service file or the page's STL cannot be
  // stopped on their way).
  const running = useRef<{ cancelled: boolean } | null>(null);

  const cancelExport = useCallback(() => {
    const mark = running.current;
    if (!mark) return;
    mark.cancelled = true;
    running.current = null;
    setExportStep(null);
    setBusy(false);
  }, [setBusy]);

  const runExport = async (spec: ExportSpec<P, X>) => {
    const mark = { cancelled: false };
    running.current = mark;
    let used: Built<P, X> | null = job ? { job, parts, extra } : null;
    if (stale) used = await build(docRef.current);
    if (!used || mark.cancelled) {
      if (running.current === mark) running.current = null;
      return;
    }
    const d = docRef.current;
    const mine = ticket.current;
    const serviceThen = serviceNow.current;
    const label = spec.format.toUpperCase();
    const jobId = crypto.randomUUID();
    const saveJob = crypto.randomUUID();
    setBusy(true);
    setExportStep(`Đang tạo file ${label}…`);
    try {
      // The export holds the native job slot while the builder writes the file.
      if (desktop) nativeJob.current = jobId;
      const bytes = await spec.bytes(used, { jobId });
      if (nativeJob.current === jobId) nativeJob.current = null;
      const same =
        mounted.current && ticket.current === mine && serviceNow.current === serviceThen && docRef.current.id === d.id && docRef.current.revision === d.revision;
      if (!same || mark.cancelled) return;
      const name = spec.name(used);
      const layout = printLayout.current ?? spec.layout?.(used) ?? null;
      setExportStep(`Đang chuẩn bị và lưu file ${label}…`);
      // A save the desktop packs runs as a native job of its own, which
      // "Hủy" stops like the export.
      if (desktop) nativeJob.current = saveJob;
      const options = { saveJob };
      tell(spec.plain ? await saveFile(bytes, name, spec.type, options) : await saveWithLayout(bytes, name, layout, spec.type, options));
    } catch (failure) {
      setError(errorText(failure, FAILURE_FALLBACK, { useCommandMessage: optionsNow.current.commandMessages }));
    } finally {
      if (nativeJob.current === jobId || nativeJob.current === saveJob) nativeJob.current = null;
      // A cancelled export freed the page already; another may run by now.
      if (!mark.cancelled) {
        running.current = null;
        if (mounted.current) setExportStep(null);
        if (ticket.current === mine) setBusy(false);
      }
    }
  };

  // The service's file of a job of the online road.
  const serviceArtifact = (jobId: string, format: string): Promise<ArrayBuffer> => {
    const held = onlineJob.current;
    if (!held || held.job.jobId !== jobId) return Promise.reject(new Error(NO_SERVICE_TEXT));
    return held.client.artifact(held.job, format);
  };

  // One function for the page's life, so that a viewer that is drawn again
  // only when its own inputs change keeps it.
  const onPrintLayout = useCallback((layout: ViewerLayout | null) => {
    printLayout.current = layout;
  }, []);

  return { exportable, runExport, cancelExport, exportStep, serviceArtifact, printLayout, onPrintLayout };
}
