// The core every studio page runs on: one design document with its
// revisions and change keys, builds on the desktop's native builder or the
// online service with one job record for both, superseded answers dropped,
// automatic builds, cancel, exports through the print layout, the edit
// history, design files, the design checkpoint with its restore at start
// and the designs the library or a template sends. A studio hands in its
// own document rules and builder calls (see docs/studio-core.md).
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { DesignKind, DesignSummary } from '../designs/designStore';
import { OPEN_DESIGN_EVENT, useDesignCheckpoint, type OpenDesignDetail } from '../designs/useDesignCheckpoint';
import { missingGlyphsInPage } from '../fonts/pageGlyphs';
import { errorText, isDesktopHost, saveFile, saveJsonFile } from '../native/bridge';
import failureTexts from '../native/failureTexts.json';
import type { Connection, StudioJob } from '../native/builders';
import { pageConnectionMaker } from '../native/pageConnection';
import { saveWithLayout } from '../print/printFiles';
import type { ViewerLayout } from '../print/printLayout';
import { buildOnline, studioJobOf } from '../service/onlineBuild';
import { isFinalStatus, type ServiceClient, type ServiceJob, type ServiceOperation } from '../service/serviceClient';
import { useServiceContext } from '../settings/ServiceContext';
import { useEditHistory, type EditHistory } from '../template/editHistory';
import type { TemplateConfig } from '../template/templateConfig';
import { setValue } from '../template/templatePath';
import type { InspectorConfiguration } from './ComponentInspector';
import { useAutoBuildTimer } from './autoBuildTimer';
import { savedFileRow, type ConsoleRow } from './consoleLog';

export const FAILURE_FALLBACK = 'Không thực hiện được thao tác';
export const NO_SERVICE_TEXT = 'Chưa kết nối dịch vụ dựng mô hình.';
export const CANCELLED_TEXT = 'Đã hủy';

export interface StudioDesign {
  id: string;
  revision: number;
}

// What a build answers, on either road.
export interface BuildReply<P, X> {
  parts: P[];
  formats: string[];
  warnings?: unknown[];
  measurements?: unknown;
  // What else a studio keeps of its build (the keycap's print objects).
  extra?: X;
}

export interface Built<P, X> {
  job: StudioJob;
  parts: P[];
  extra?: X;
}

// A studio's request on the online road, or the reason it cannot go there.
export interface OnlineRequest {
  operation: ServiceOperation;
  parameters: unknown;
  refused?: string | null;
}

export interface StudioBuilder<D, P, X> {
  native: (design: D, call: { jobId: string; connection: Connection }) => Promise<BuildReply<P, X>>;
  online: (design: D) => OnlineRequest;
  readOnline?: (reply: Record<string, unknown>) => { parts: P[]; extra?: X };
  // A build the page makes by itself, without any builder (answers null
  // when the design needs one).
  local?: (design: D) => BuildReply<P, X> | null;
  cancel: (jobId: string) => Promise<unknown>;
  release?: (connection: Connection, projectId: string) => Promise<unknown>;
}

export interface StudioCoreOptions<D extends StudioDesign, P, X> {
  kind: DesignKind;
  newDocument: () => D;
  // The studio's rules for a stored, opened or sent document.
  check: (document: unknown) => D;
  // The form stored as checkpoint and design file (default: the document).
  recordOf?: (doc: D) => unknown;
  scope?: { summary?: (summary: DesignSummary) => boolean; document?: (document: unknown) => boolean };
  savingOn: (doc: D) => boolean;
  builder: StudioBuilder<D, P, X>;
  // The checked copy a build sends (default: the document as it is).
  prepare?: (design: D) => D;
  // The automatic build: while the page is active and `when` holds, after
  // the delay that the last edit's change key asks for.
  builds: { active: boolean; when?: (doc: D) => boolean; delay: (changeKey: string, doc: D) => number; withoutConnection?: (doc: D) => boolean };
  historyKey?: (doc: D) => string;
  // The text of a service job that did not succeed and gave no reason.
  cancelledText?: string;
  // Show the message of a native failure object (the character builders').
  commandMessages?: boolean;
  // A failed build empties the view (else the last parts stay).
  clearOnFailure?: boolean;
  // "Hủy" frees the page at once (else when the running request settles).
  cancelAtOnce?: boolean;
  // Leaving the page with unsaved changes asks first.
  warnUnsaved?: boolean;
  // Told when another design takes the page (restored at start, opened from
  // a file, the library or a template: "open"), or when undo and redo bring
  // an older one back ("history"), so that a studio sets its own state to it.
  replaced?: (next: D, how: 'open' | 'history') => void;
  // The text and font of a design whose builder may fail on a character
  // without naming it: the page then looks the character up itself.
  glyphText?: (doc: D) => { text: string; font: string };
}

export interface OpenFileSpec<D> {
  maxBytes: number;
  tooLarge: string;
  fallback: string;
  read: (text: string, size: number) => D;
  // Asked before the opened design replaces the page's; false keeps it.
  confirm: (next: D) => boolean;
  // Told of a design outside the page's scope, which was handed to the
  // page of its kind that takes it.
  handedOver?: (next: D) => void;
}

export interface ExportSpec<P, X> {
  format: string;
  type: string;
  // `jobId`: the export's own job, which "Hủy" cancels on the desktop.
  bytes: (built: Built<P, X>, call: { jobId: string }) => Promise<Uint8Array>;
  name: (built: Built<P, X>) => string;
  // Straight to the save dialog, without the viewer's bed arrangement.
  plain?: boolean;
  // The arrangement when the viewer has reported none.
  layout?: (built: Built<P, X>) => ViewerLayout | null;
}

const localConnection = pageConnectionMaker();

function failedStatus(message: string): StudioJob['status'] {
  return message.includes('hủy') || message.startsWith('Đã ngừng') ? 'cancelled' : 'failed';
}

export function useStudioCore<D extends StudioDesign, P, X = never>(options: StudioCoreOptions<D, P, X>) {
  const desktop = isDesktopHost();
  const { connection: service, service: onlineService } = useServiceContext();
  const connection = service ?? (desktop ? localConnection() : null);
  const [doc, setDoc] = useState<D>(options.newDocument);
  const [job, setJob] = useState<StudioJob | null>(null);
  const [parts, setParts] = useState<P[]>([]);
  const [extra, setExtra] = useState<X | undefined>(undefined);
  const [builtRevision, setBuiltRevision] = useState(-1);
  const [savedRevision, setSavedRevision] = useState(-1);
  const [stale, setStale] = useState(false);
  const [busy, setBusy] = useState(false);
  const [building, setBuilding] = useState(false);
  const [changeKey, setChangeKey] = useState('');
  const [error, setError] = useState('');
  // The running export's step, shown while it works.
  const [exportStep, setExportStep] = useState<string | null>(null);
  const [notice, setNotice] = useState<{ key: number; row: ConsoleRow } | null>(null);
  const ticket = useRef(0);
  const nativeJob = useRef<string | null>(null);
  // The online road's last job and the service it runs on.
  const onlineJob = useRef<{ client: ServiceClient; job: ServiceJob } | null>(null);
  const serviceNow = useRef(onlineService);
  serviceNow.current = onlineService;
  const printLayout = useRef<ViewerLayout | null>(null);
  const mounted = useRef(true);
  const docRef = useRef(doc);
  docRef.current = doc;
  const optionsNow = useRef(options);
  optionsNow.current = options;
  const baseline = useRef<{ id: string; value: unknown } | null>(null);
  // The design as it was last opened (restored, opened from a file or the
  // library), before any edit.
  const opened = useRef<D | null>(null);

  const cancelNative = useCallback(() => {
    const id = nativeJob.current;
    if (id && isDesktopHost()) void optionsNow.current.builder.cancel(id).catch(() => {});
  }, []);

  const cancelOnline = useCallback(() => {
    const held = onlineJob.current;
    if (held && !isFinalStatus(held.job.status)) void held.client.cancel(held.job.jobId).catch(() => {});
  }, []);

  // A row of the studio's own for the build console.
  const notify = useCallback((row: ConsoleRow) => setNotice((old) => ({ key: (old?.key ?? 0) + 1, row })), []);
  const tell = useCallback((saved: string | null) => notify(savedFileRow(saved, isDesktopHost())), [notify]);

  const resetBuild = useCallback(() => {
    setParts([]);
    setExtra(undefined);
    setJob(null);
    setBuiltRevision(-1);
    setStale(false);
  }, []);

  // Every edit: a change key and one more revision; a running native build
  // of the old revision is of no use any more.
  const change = useCallback(
    (update: (d: D) => D, key = '') => {
      cancelNative();
      setChangeKey(key);
      setDoc((d) => ({ ...update(d), revision: d.revision + 1 }));
    },
    [cancelNative],
  );

  // A checked design replaces the page's; nothing of the old build stays.
  const loadDocument = useCallback(
    (next: D, saved = -1) => {
      ticket.current += 1;
      cancelNative();
      cancelOnline();
      onlineJob.current = null;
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
      setBusy(false);
      setBuilding(false);
    },
    [cancelNative, cancelOnline, resetBuild],
  );

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      ticket.current += 1;
      cancelNative();
      cancelOnline();
    };
  }, [cancelNative, cancelOnline]);

  // The builder's cache of the previous connection or design is released.
  useEffect(() => {
    const release = optionsNow.current.builder.release;
    if (!desktop || !connection || !release) return undefined;
    const id = doc.id;
    return () => {
      void release(connection, id).catch(() => {});
    };
  }, [desktop, connection, doc.id]);

  // A new connection makes the shown build and a job on the old one
  // obsolete; the page stays busy only while a native job still answers.
  const connectionKey = connection ? `${connection.url}\n${connection.token}` : '';
  const lastConnection = useRef(connectionKey);
  const lastService = useRef(onlineService);
  useEffect(() => {
    if (lastConnection.current === connectionKey && lastService.current === onlineService) return;
    lastConnection.current = connectionKey;
    lastService.current = onlineService;
    cancelNative();
    cancelOnline();
    onlineJob.current = null;
    ticket.current += 1;
    resetBuild();
    if (!nativeJob.current) {
      setBusy(false);
      setBuilding(false);
    }
  }, [connectionKey, onlineService, cancelNative, cancelOnline, resetBuild]);

  // Leaving the page with unsaved changes asks first.
  useEffect(() => {
    if (!options.warnUnsaved) return undefined;
    const warn = (event: BeforeUnloadEvent) => {
      const d = docRef.current;
      if (d.revision > 0 && d.revision !== savedRevision) event.preventDefault();
    };
    window.addEventListener('beforeunload', warn);
    return () => window.removeEventListener('beforeunload', warn);
  }, [options.warnUnsaved, savedRevision]);

  const showBuilt = useCallback((built: Built<P, X>, revision: number) => {
    setJob(built.job);
    setParts(built.parts);
    setExtra(built.extra);
    setBuiltRevision(revision);
    setStale(false);
  }, []);

  // ---- Building -------------------------------------------------------------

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
    [],
  );

  const build = useCallback(
    async (design: D = docRef.current, show = true): Promise<Built<P, X> | null> => {
      const o = optionsNow.current;
      if (o.builds.withoutConnection?.(design)) return buildHere(design, show);
      if (!connection) return null;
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
      const record: StudioJob = { source: 'native', jobId, projectId: design.id, revision: design.revision, status: 'running', formats: [] };
      const projected = { projectId: design.id, revision: design.revision };
      const current = () => mounted.current && ticket.current === mine && docRef.current.id === design.id && docRef.current.revision === design.revision;
      setBusy(true);
      setBuilding(true);
      setError('');
      try {
        let built: Built<P, X>;
        if (desktop) {
          nativeJob.current = jobId;
          setJob(record);
          const reply = await o.builder.native(checked, { jobId, connection });
          if (!current()) return null;
          built = { job: doneJob(design, jobId, reply), parts: reply.parts, extra: reply.extra };
        } else {
          const request = o.builder.online(checked);
          if (request.refused) throw new Error(request.refused);
          const service = client as ServiceClient;
          const online = await buildOnline(service, {
            operation: request.operation,
            ...projected,
            parameters: request.parameters,
            superseded: () => !current() || serviceNow.current !== service,
            onJob: (polled) => {
              onlineJob.current = { client: service, job: polled };
              if (current()) setJob(studioJobOf(polled, projected));
            },
            cancelledText: o.cancelledText,
          });
          if (!online || !current()) return null;
          const read = o.builder.readOnline ? o.builder.readOnline(online.reply) : { parts: online.reply.parts as P[] };
          built = { job: studioJobOf(online.job, projected), parts: read.parts, extra: read.extra };
        }
        if (show) showBuilt(built, design.revision);
        else setJob(built.job);
        return built;
      } catch (failure) {
        if (current()) {
          const message = errorText(failure, FAILURE_FALLBACK, { useCommandMessage: o.commandMessages });
          setError(message);
          const held = onlineJob.current;
          const { source: _native, ...plain } = record;
          const base: StudioJob = desktop ? record : held && held.job.projectId === design.id ? studioJobOf(held.job, projected) : plain;
          setJob({ ...base, status: failedStatus(message), error: message, formats: [] });
          if (o.clearOnFailure) {
            setParts([]);
            setExtra(undefined);
          }
        }
        return null;
      } finally {
        if (nativeJob.current === jobId) {
          nativeJob.current = null;
          setBusy(false);
          setBuilding(false);
        } else if (ticket.current === mine) {
          setBusy(false);
          setBuilding(false);
        }
      }
    },
    [connection, desktop, onlineService, showBuilt, buildHere],
  );

  const buildWithoutConnection = options.builds.withoutConnection?.(doc) ?? false;

  useAutoBuildTimer({
    key: `${doc.id}:${doc.revision}`,
    enabled: options.builds.active && (options.builds.when?.(doc) ?? true) && (!!connection || buildWithoutConnection) && builtRevision !== doc.revision,
    busy,
    delay: options.builds.delay(changeKey, doc),
    action: () => void build(docRef.current),
  });

  // "Hủy": the native job or the service's.
  const cancel = useCallback(() => {
    if (optionsNow.current.cancelAtOnce) {
      ticket.current += 1;
      cancelNative();
      cancelOnline();
      setJob((j) => (j ? { ...j, status: 'cancelled', error: CANCELLED_TEXT } : j));
      setBusy(false);
      setBuilding(false);
      return;
    }
    if (isDesktopHost()) cancelNative();
    else cancelOnline();
  }, [cancelNative, cancelOnline]);

  // ---- Undo and redo --------------------------------------------------------

  const shownBuild = builtRevision === doc.revision && job?.status === 'succeeded' && parts.length > 0;
  const snapshot = useMemo(
    () => ({ doc, built: shownBuild && job ? { job, parts, extra } : null }),
    // A build that finishes for this revision completes the same history entry.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [doc.revision, doc.id, shownBuild],
  );
  const history: EditHistory = useEditHistory(
    options.historyKey ? options.historyKey(doc) : doc.id,
    doc.revision,
    snapshot,
    (s) => {
      ticket.current += 1;
      cancelNative();
      setError('');
      resetBuild();
      setBusy(false);
      setBuilding(false);
      const revision = docRef.current.revision + 1;
      if (s.built) {
        setParts(s.built.parts);
        setExtra(s.built.extra);
        setJob({ ...s.built.job, revision });
        setBuiltRevision(revision);
        setStale(true);
      }
      setChangeKey('');
      const next = { ...s.doc, id: docRef.current.id, revision };
      optionsNow.current.replaced?.(next, 'history');
      setDoc(next);
    },
    20,
    changeKey,
  );

  // ---- Exports --------------------------------------------------------------

  const exportable = !busy && job?.status === 'succeeded' && job.projectId === doc.id && job.revision === doc.revision;

  const runExport = async (spec: ExportSpec<P, X>) => {
    let used: Built<P, X> | null = job ? { job, parts, extra } : null;
    if (stale) used = await build(docRef.current);
    if (!used) return;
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
      if (!same) return;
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
      if (mounted.current) setExportStep(null);
      if (ticket.current === mine) setBusy(false);
    }
  };

  // The service's file of a job of the online road.
  const serviceArtifact = (jobId: string, format: string): Promise<ArrayBuffer> => {
    const held = onlineJob.current;
    if (!held || held.job.jobId !== jobId) return Promise.reject(new Error(NO_SERVICE_TEXT));
    return held.client.artifact(held.job, format);
  };

  // ---- Design files, checkpoint, library and templates ----------------------

  const recordOf = (d: D) => (optionsNow.current.recordOf ? optionsNow.current.recordOf(d) : d);

  const saveDocument = async (name: string) => {
    try {
      const checked = optionsNow.current.check(structuredClone(recordOf(doc)));
      const saved = await saveJsonFile(recordOf(checked), name);
      if (saved !== null && docRef.current.id === checked.id) setSavedRevision(checked.revision);
    } catch (failure) {
      setError(errorText(failure, FAILURE_FALLBACK, { useCommandMessage: optionsNow.current.commandMessages }));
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
      setError(errorText(failure, spec.fallback, { useCommandMessage: optionsNow.current.commandMessages }));
    }
  };

  const checkpointStatus = useDesignCheckpoint(
    options.kind,
    recordOf(doc),
    (stored) => loadDocument(optionsNow.current.check(stored), -1),
    options.savingOn(doc),
    `${doc.id}:${doc.revision}`,
    options.scope,
  );

  // A chosen template opens as a new design through the page's open event,
  // which the checkpoint takes; its document is what "Khôi phục mặc định"
  // gives back while that design is open.
  const applyTemplate = (copy: Record<string, unknown>) => {
    baseline.current = { id: String(copy.id), value: structuredClone(copy) };
    const detail: OpenDesignDetail = { kind: optionsNow.current.kind, document: copy };
    window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail }));
  };
  // The fields of the design's template, which write into it by path.
  const templateConfig = (doc as { templateConfig?: TemplateConfig }).templateConfig;
  const configuration: InspectorConfiguration | undefined = templateConfig
    ? {
        schema: templateConfig,
        document: doc,
        onChange: (path, value) => change((d) => setValue(d, path, value), `${typeof value === 'string' ? 'text:' : 'value:'}${path}`),
      }
    : undefined;

  // The console names a template's settings by the template's own labels.
  const templateLabels: Record<string, string> | undefined = templateConfig
    ? Object.fromEntries(templateConfig.groups.flatMap((group) => group.fields.map((field) => [field.path.split('.').pop()!, field.label])))
    : undefined;

  // ---- The failure shown --------------------------------------------------

  // A glyph failure that names no character: the page finds it in the text.
  const failureNow = error || job?.error || '';
  const glyphSource = options.glyphText?.(doc);
  const [found, setFound] = useState<{ failure: string; glyphs: string } | null>(null);
  useEffect(() => {
    if (!glyphSource || glyphFailure(failureNow)?.glyph !== null) return undefined;
    let live = true;
    void missingGlyphsInPage(glyphSource.text, glyphSource.font).then((glyphs) => {
      if (live && glyphs.length > 0) setFound({ failure: failureNow, glyphs: glyphs.join(' ') });
    });
    return () => {
      live = false;
    };
  }, [failureNow, glyphSource?.text, glyphSource?.font]);
  const failure = shownFailure(error, job, found?.failure === failureNow ? found.glyphs : null);

  // One function for the page's life, so that a viewer that is drawn again
  // only when its own inputs change keeps it.
  const onPrintLayout = useCallback((layout: ViewerLayout | null) => {
    printLayout.current = layout;
  }, []);

  const templateBaseline = (): D | null => (baseline.current && baseline.current.id === doc.id ? (baseline.current.value as D) : null);

  return {
    desktop,
    connection,
    onlineService,
    doc,
    docRef,
    setDoc,
    change,
    changeKey,
    loadDocument,
    job,
    setJob,
    parts,
    setParts,
    extra,
    setExtra,
    builtRevision,
    setBuiltRevision,
    stale,
    setStale,
    busy,
    setBusy,
    building,
    error,
    setError,
    notice,
    notify,
    tell,
    failure,
    ticket,
    nativeJob,
    cancelNative,
    resetBuild,
    build,
    cancel,
    history,
    exportable,
    runExport,
    exportStep,
    serviceArtifact,
    printLayout,
    onPrintLayout,
    savedRevision,
    saveDocument,
    openFile,
    checkpointStatus,
    applyTemplate,
    configuration,
    templateLabels,
    templateBaseline,
    opened: () => opened.current,
  };
}

function doneJob<P, X>(design: StudioDesign, jobId: string, reply: BuildReply<P, X>): StudioJob {
  return {
    source: 'native',
    jobId,
    projectId: design.id,
    revision: design.revision,
    status: 'succeeded',
    formats: reply.formats,
    warnings: reply.warnings ?? [],
    measurements: reply.measurements,
  };
}

// ---- Messages ------------------------------------------------------------------

export const GLYPH_FIX_TEXT = 'Dùng Be Vietnam Pro';
// Shown when not even the page can tell which character the font lacks.
export const UNKNOWN_GLYPH = '…';

// A builder names the character ("UNSUPPORTED_GLYPH: ệ", also inside a
// longer failure), or names none (the native maker builder's
// "UNSUPPORTED_MAKER_GLYPH", a bare "UNSUPPORTED_GLYPH"); the page may
// have turned either code into its sentence (failureTexts.json) already.
const NAMED_GLYPH = /UNSUPPORTED_GLYPH:\s*(.+?)\s*$/u;
const UNNAMED_GLYPH = /UNSUPPORTED_(?:MAKER_)?GLYPH\b/u;
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const NAMED_SENTENCE = new RegExp(`^${escapeRegExp(failureTexts.details.UNSUPPORTED_GLYPH).replace(escapeRegExp('{}'), '(.+)')}$`, 'u');
const UNNAMED_SENTENCES = new Set([failureTexts.codes.UNSUPPORTED_GLYPH, failureTexts.codes.UNSUPPORTED_MAKER_GLYPH]);

export type GlyphFailure = { glyph: string } | { glyph: null };

// Whether a failure is a character the font lacks, and which one if it says.
export function glyphFailure(message: string | undefined): GlyphFailure | null {
  const text = message?.trim() ?? '';
  if (text === '') return null;
  const named = NAMED_GLYPH.exec(text) ?? NAMED_SENTENCE.exec(text);
  if (named) return { glyph: named[1] };
  return UNNAMED_GLYPH.test(text) || UNNAMED_SENTENCES.has(text) ? { glyph: null } : null;
}

// The character a failure names, or null.
export function unsupportedGlyph(message: string | undefined): string | null {
  return glyphFailure(message)?.glyph ?? null;
}

export function glyphMessage(glyph: string): string {
  return `Font đang chọn không có ký tự “${glyph}”. Chọn font hỗ trợ tiếng Việt hoặc bấm “${GLYPH_FIX_TEXT}”.`;
}

// The failure text a studio shows: the font message for a missing glyph
// (with the characters the page found when the failure names none), else
// the failure itself; `glyph` is set whenever the font message shows.
export function shownFailure(error: string, job: StudioJob | null, found: string | null = null): { text: string; glyph: string | null } {
  const failure = glyphFailure(error) ?? glyphFailure(job?.error);
  if (!failure) return { text: error, glyph: null };
  const glyph = failure.glyph ?? (found || UNKNOWN_GLYPH);
  return { text: glyphMessage(glyph), glyph };
}
