// The text studio page "Studio chữ": name keychains, desk plates and curved
// logos from a text, fonts and the catalogue's settings; built, shown in
// 3-D and exported (STL, 3MF, SVG, and zipped batches of names) through the
// native text-product commands on the desktop, through the online service's
// "text-keychain" jobs in a browser. Replies of superseded requests are
// dropped.
import { zipSync } from 'fflate';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { PrintTextCheck } from '../fonts/PrintTextCheck';
import { exportReplyBytes, EXPORT_TYPES } from '../maker/makerLogic';
import { errorText, isDesktopHost, saveFile, saveJsonFile } from '../native/bridge';
import { buildLocalText, cancelLocalText, exportLocalText, exportStl, releaseLocalText, type Connection, type StudioJob } from '../native/builders';
import { pageConnectionMaker } from '../native/pageConnection';
import { OPEN_DESIGN_EVENT } from '../designs/useDesignCheckpoint';
import { TemplateGalleryButton } from '../gallery/TemplateGallery';
import { saveWithLayout } from '../print/printFiles';
import type { ViewerLayout } from '../print/printLayout';
import { buildOnline, INSTALLED_FONT_REFUSED, studioJobOf, usesInstalledFont } from '../service/onlineBuild';
import { isFinalStatus, type ServiceClient, type ServiceJob } from '../service/serviceClient';
import { useServiceContext } from '../settings/ServiceContext';
import { useAutoBuildTimer } from '../studio/autoBuildTimer';
import { BuildConsole } from '../studio/BuildConsole';
import { savedFileRow, type ConsoleRow } from '../studio/consoleLog';
import { FileButton } from '../studio/inputs';
import { StudioSectionPanel } from '../studio/StudioSectionPanel';
import { useEditHistory } from '../template/editHistory';
import { setValue } from '../template/templatePath';
import { ModelViewer } from '../viewer/ModelViewer';
import type { ViewerPart } from '../viewer/viewerTypes';
import { FIELDS, PRODUCTS, type ParameterValue, type TextParameters } from './textCatalog';
import {
  INVALID_FORM_TEXT,
  SCHEMA_INVALID,
  SAMPLE_NAME,
  TEXT_SECTIONS,
  batchBaseName,
  batchNames,
  changeKeyFor,
  chooseProduct,
  documentFileName,
  documentProblem,
  exportFileName,
  newTextDocument,
  setParameter,
  validateTextDocument,
  type TextDocument,
} from './textDocument';
import { parameterGroups } from './TextFields';

const FAILURE_FALLBACK = 'Không thực hiện được thao tác';
const NO_SERVICE_TEXT = 'Chưa kết nối dịch vụ dựng mô hình.';
const JOB_CANCELLED = 'Job đã hủy';
const MAX_ASSET_BYTES = 1_000_000;
const MAX_DOCUMENT_BYTES = 4_194_304;
export const TEXT_DELAY_MS = 700;
export const VALUE_DELAY_MS = 250;
const FIELD_TABLE = Object.entries(FIELDS).map(([id, field]) => ({ id, l: field.label }));

const localConnection = pageConnectionMaker();

type TextPart = ViewerPart & { name: string; color: string };
type Format = 'stl' | '3mf' | 'svg';

interface Built {
  job: StudioJob;
  parts: TextPart[];
}

// The template a design was opened from: what "Khôi phục mặc định" gives
// back while that design is the one in the studio.
interface TemplateBase {
  id: string;
  parameters: TextParameters;
}

interface Snapshot {
  doc: TextDocument;
  built: Built | null;
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export function buildDelay(changeKey: string): number {
  return changeKey.startsWith('text:') ? TEXT_DELAY_MS : VALUE_DELAY_MS;
}

export interface TextStudioProps {
  active: boolean;
}

export function TextStudio({ active }: TextStudioProps) {
  const desktop = isDesktopHost();
  const { connection: service, service: onlineService } = useServiceContext();
  const connection = service ?? (desktop ? localConnection() : null);
  const [doc, setDoc] = useState<TextDocument>(() => newTextDocument(crypto.randomUUID()));
  const [job, setJob] = useState<StudioJob | null>(null);
  const [parts, setParts] = useState<TextPart[]>([]);
  const [builtRevision, setBuiltRevision] = useState(-1);
  const [savedRevision, setSavedRevision] = useState(-1);
  const [stale, setStale] = useState(false);
  const [changeKey, setChangeKey] = useState('');
  const [busy, setBusy] = useState(false);
  const [building, setBuilding] = useState(false);
  const [composing, setComposing] = useState(false);
  const [batchText, setBatchText] = useState('');
  const [error, setError] = useState('');
  const [notice, setNotice] = useState<{ key: number; row: ConsoleRow } | null>(null);
  const counter = useRef(0);
  const nativeJob = useRef<string | null>(null);
  // The browser road's last job and the service it runs on.
  const onlineJob = useRef<{ client: ServiceClient; job: ServiceJob } | null>(null);
  const serviceNow = useRef(onlineService);
  serviceNow.current = onlineService;
  const printLayout = useRef<ViewerLayout | null>(null);
  const mounted = useRef(true);
  const docRef = useRef(doc);
  docRef.current = doc;
  const templateBase = useRef<TemplateBase | null>(null);

  const problem = useMemo(() => documentProblem(doc), [doc]);
  const valid = problem === '';

  const cancelNative = useCallback(() => {
    const id = nativeJob.current;
    if (id && desktop) void cancelLocalText(id).catch(() => {});
  }, [desktop]);

  // "Hủy job": the native job, or the service's job in a browser; the
  // running request then settles with the job's new state.
  const cancelJob = () => {
    if (desktop) return cancelNative();
    const held = onlineJob.current;
    if (held && !isFinalStatus(held.job.status)) void held.client.cancel(held.job.jobId).catch(() => {});
  };

  const change = useCallback((update: (d: TextDocument) => TextDocument, key = '') => {
    setChangeKey(key);
    setDoc((d) => ({ ...update(d), revision: d.revision + 1 }));
  }, []);

  const setParam = useCallback(
    (key: string, value: ParameterValue) => change((d) => ({ ...d, parameters: setParameter(d.parameters, key, value) }), changeKeyFor(key)),
    [change],
  );

  const resetBuild = () => {
    setParts([]);
    setJob(null);
    setBuiltRevision(-1);
    setStale(false);
  };

  // A running job and the native state of the previous connection or design go.
  useEffect(() => {
    if (!desktop || !connection) return undefined;
    const id = doc.id;
    return () => {
      counter.current += 1;
      cancelNative();
      void releaseLocalText(connection, id).catch(() => {});
    };
  }, [desktop, connection, doc.id, cancelNative]);

  // A new service makes the shown build and a job on the old one obsolete.
  const lastService = useRef(onlineService);
  useEffect(() => {
    if (desktop || lastService.current === onlineService) return;
    lastService.current = onlineService;
    const held = onlineJob.current;
    if (held && !isFinalStatus(held.job.status)) void held.client.cancel(held.job.jobId).catch(() => {});
    onlineJob.current = null;
    counter.current += 1;
    resetBuild();
    setBusy(false);
    setBuilding(false);
  }, [desktop, onlineService]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      counter.current += 1;
    };
  }, []);

  // Leaving the page with unsaved changes asks first.
  useEffect(() => {
    const warn = (event: BeforeUnloadEvent) => {
      const d = docRef.current;
      if (d.revision > 0 && d.revision !== savedRevision) event.preventDefault();
    };
    window.addEventListener('beforeunload', warn);
    return () => window.removeEventListener('beforeunload', warn);
  }, [savedRevision]);

  const loadDocument = useCallback(
    (next: TextDocument, saved: number) => {
      counter.current += 1;
      cancelNative();
      setDoc(next);
      setSavedRevision(saved);
      resetBuild();
      setError('');
    },
    [cancelNative],
  );

  // Designs opened elsewhere in the page (library, template store).
  useEffect(() => {
    const open = (event: Event) => {
      const detail = (event as CustomEvent<{ kind?: string; document?: unknown }>).detail;
      if (!detail || detail.kind !== 'text') return;
      try {
        loadDocument(validateTextDocument(detail.document), -1);
      } catch (failure) {
        setError(errorText(failure, FAILURE_FALLBACK));
      }
    };
    window.addEventListener(OPEN_DESIGN_EVENT, open);
    return () => window.removeEventListener(OPEN_DESIGN_EVENT, open);
  }, [loadDocument]);

  // ---- Building -------------------------------------------------------------

  const build = useCallback(
    async (d: TextDocument, show = true): Promise<Built | null> => {
      if (!connection) return null;
      const client = onlineService;
      if (!desktop && !client) {
        setError(NO_SERVICE_TEXT);
        return null;
      }
      const checked = validateTextDocument(structuredClone(d));
      const ticket = ++counter.current;
      const jobId = crypto.randomUUID();
      if (desktop) nativeJob.current = jobId;
      setBusy(true);
      setBuilding(true);
      const record: StudioJob = { source: 'native', jobId, projectId: checked.id, revision: checked.revision, status: 'running', formats: [] };
      if (desktop) setJob(record);
      const current = () => mounted.current && counter.current === ticket;
      const design = { projectId: checked.id, revision: checked.revision };
      try {
        let done: StudioJob;
        let builtParts: TextPart[];
        if (desktop) {
          const reply = await buildLocalText({ connection, request: { parameters: checked.parameters, revision: checked.revision }, projectId: checked.id, jobId });
          done = { ...record, status: 'succeeded', formats: ['stl', '3mf', 'svg'], warnings: reply.warnings as unknown[], measurements: reply.measurements };
          // The reply's coordinates are plain JSON numbers; the viewer draws typed arrays.
          builtParts = (reply.parts as (TextPart & { triangles: ArrayLike<number> })[]).map((part) => ({
            ...part,
            triangles: Float32Array.from(part.triangles),
          }));
        } else {
          const service = client as ServiceClient;
          if (usesInstalledFont([checked.parameters.font, checked.parameters.fontPhu])) throw new Error(INSTALLED_FONT_REFUSED);
          const online = await buildOnline(service, {
            operation: 'text-keychain',
            ...design,
            parameters: checked.parameters,
            superseded: () => !current() || serviceNow.current !== service,
            onJob: (polled) => {
              onlineJob.current = { client: service, job: polled };
              if (current()) setJob(studioJobOf(polled, design));
            },
            cancelledText: JOB_CANCELLED,
          });
          if (!online) return null;
          done = studioJobOf(online.job, design);
          builtParts = online.reply.parts as TextPart[];
        }
        if (!current()) return null;
        setJob(done);
        if (show && docRef.current.id === checked.id && docRef.current.revision === checked.revision) {
          setParts(builtParts);
          setBuiltRevision(checked.revision);
          setStale(false);
          setError('');
        }
        return { job: done, parts: builtParts };
      } catch (failure) {
        if (current()) {
          const message = errorText(failure, FAILURE_FALLBACK);
          setError(message);
          const cancelled = message.includes('hủy') || message.includes('Đã ngừng');
          const held = onlineJob.current;
          const base = !desktop && held && held.job.projectId === checked.id ? studioJobOf(held.job, design) : record;
          setJob({ ...base, status: cancelled ? 'cancelled' : 'failed', error: message });
        }
        return null;
      } finally {
        if (nativeJob.current === jobId) nativeJob.current = null;
        if (current()) {
          setBusy(false);
          setBuilding(false);
        }
      }
    },
    [connection, desktop, onlineService],
  );

  const runBuild = useCallback(() => {
    if (!valid || busy) return;
    void build(docRef.current);
  }, [valid, busy, build]);

  useAutoBuildTimer({
    key: `${doc.id}:${doc.revision}`,
    enabled: active && !!connection && valid && !composing && builtRevision !== doc.revision,
    busy,
    delay: buildDelay(changeKey),
    action: runBuild,
  });

  // ---- Undo and redo --------------------------------------------------------

  const shownBuild = builtRevision === doc.revision && job?.status === 'succeeded' && parts.length > 0;
  const snapshot = useMemo<Snapshot>(
    () => ({ doc, built: shownBuild && job ? { job, parts } : null }),
    // A build that finishes for this revision completes the same history entry.
    [doc.revision, doc.id, shownBuild],
  );
  const history = useEditHistory<Snapshot>(
    doc.id,
    doc.revision,
    snapshot,
    (s) => {
      counter.current += 1;
      cancelNative();
      setBusy(false);
      setBuilding(false);
      setError('');
      resetBuild();
      const revision = docRef.current.revision + 1;
      if (s.built) {
        setParts(s.built.parts);
        setJob({ ...s.built.job, revision });
        setBuiltRevision(revision);
        setStale(true);
      }
      change((d) => ({ ...s.doc, id: d.id, revision: d.revision }));
    },
    20,
    changeKey,
  );

  // ---- Exports and batch ----------------------------------------------------

  const exportable = !busy && job?.status === 'succeeded' && job.projectId === doc.id && job.revision === doc.revision;

  // Desktop: the text export of the build's job; browser: the service's
  // file of that job (the STL road asks the service outside the desktop).
  const exportBytes = async (jobId: string, projectId: string, format: Format, parts: readonly TextPart[]) => {
    if (desktop) return exportReplyBytes(await exportLocalText({ connection: connection as Connection, projectId, jobId, format }));
    const held = onlineJob.current;
    const fromService = () => {
      if (!held || held.job.jobId !== jobId) return Promise.reject(new Error(NO_SERVICE_TEXT));
      return held.client.artifact(held.job, format);
    };
    return exportReplyBytes(await exportStl(format, parts, false, fromService));
  };

  const runExport = async (format: Format) => {
    let used: Built | null = job ? { job, parts } : null;
    if (stale) {
      used = await build(docRef.current);
      if (!used) return;
    }
    if (!used) return;
    const d = docRef.current;
    const ticket = ++counter.current;
    const serviceThen = serviceNow.current;
    setBusy(true);
    try {
      const bytes = await exportBytes(used.job.jobId, d.id, format, used.parts);
      const same =
        mounted.current && counter.current === ticket && serviceNow.current === serviceThen && docRef.current.id === d.id && docRef.current.revision === d.revision;
      if (!same) return;
      const saved = await saveWithLayout(bytes, exportFileName(d, used.job.revision, format), format === 'svg' ? null : printLayout.current, EXPORT_TYPES[format]);
      setNotice((old) => ({ key: (old?.key ?? 0) + 1, row: savedFileRow(saved, desktop) }));
    } catch (failure) {
      setError(errorText(failure, FAILURE_FALLBACK));
    } finally {
      if (counter.current === ticket) setBusy(false);
    }
  };

  const runBatch = async () => {
    let names: string[];
    try {
      names = batchNames(batchText);
    } catch (failure) {
      setError(errorText(failure, FAILURE_FALLBACK));
      return;
    }
    const base = validateTextDocument(structuredClone(docRef.current));
    const files: Record<string, Uint8Array> = {};
    const list: { name: string; jobId: string; revision: number }[] = [];
    for (const [index, name] of names.entries()) {
      const built = await build({ ...base, parameters: { ...base.parameters, chu: name } }, false);
      if (!built) return;
      const ticket = counter.current;
      setBusy(true);
      try {
        const fileBase = batchBaseName(index + 1, name);
        for (const format of ['stl', '3mf'] as const) files[`${fileBase}.${format}`] = await exportBytes(built.job.jobId, base.id, format, built.parts);
      } catch (failure) {
        if (counter.current === ticket) {
          setError(errorText(failure, FAILURE_FALLBACK));
          setBusy(false);
        }
        return;
      }
      // A newer request took over: the batch stops without a word.
      if (counter.current !== ticket) return;
      list.push({ name, jobId: built.job.jobId, revision: base.revision });
    }
    files['bang-ke.json'] = new TextEncoder().encode(JSON.stringify(list, null, 2));
    try {
      const saved = await saveFile(zipSync(files, { level: 6 }), `${base.name}-hang-loat.zip`, 'application/zip');
      setNotice((old) => ({ key: (old?.key ?? 0) + 1, row: savedFileRow(saved, desktop) }));
    } catch (failure) {
      setError(errorText(failure, FAILURE_FALLBACK));
    } finally {
      setBusy(false);
      resetBuild();
    }
  };

  // ---- Files ----------------------------------------------------------------

  const saveDocument = async () => {
    try {
      const checked = validateTextDocument(structuredClone(doc));
      const saved = await saveJsonFile(checked, documentFileName(checked));
      if (saved !== null && docRef.current.id === checked.id) setSavedRevision(checked.revision);
    } catch (failure) {
      setError(errorText(failure, FAILURE_FALLBACK));
    }
  };

  const openDocument = async (file: File) => {
    try {
      if (file.size > MAX_DOCUMENT_BYTES) throw new Error('File vượt 4 MB');
      const next = validateTextDocument(JSON.parse(await file.text()));
      const d = docRef.current;
      if (d.revision > 0 && d.revision !== savedRevision && !window.confirm('Thiết kế chưa lưu. Bạn muốn mở file khác?')) return;
      loadDocument(next, next.revision);
    } catch (failure) {
      setError(errorText(failure, SCHEMA_INVALID));
    }
  };

  const loadSvg = async (file: File) => {
    if (file.size > MAX_ASSET_BYTES) return setError('SVG vượt 1 MB');
    const text = await file.text();
    change((d) => ({ ...d, parameters: { ...setParameter(d.parameters, 'svgData', text), tenHinhRieng: file.name } }));
  };

  const loadFont = async (file: File) => {
    if (file.size > MAX_ASSET_BYTES) return setError('Font vượt 1 MB');
    const data = toBase64(new Uint8Array(await file.arrayBuffer()));
    change((d) => ({ ...d, parameters: { ...d.parameters, fontData: data } }));
  };

  const resetDefaults = () => {
    const fromTemplate = templateBase.current?.id === doc.id ? templateBase.current.parameters : null;
    const base = fromTemplate ?? newTextDocument(doc.id).parameters;
    setError('');
    change((d) => ({ ...d, parameters: { ...structuredClone(base), chu: d.parameters.chu } }));
  };

  // A chosen template opens as a new design through the page's open event.
  const applyTemplate = (copy: Record<string, unknown>) => {
    templateBase.current = { id: String(copy.id), parameters: structuredClone(copy.parameters) as TextParameters };
    window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: 'text', document: copy } }));
  };

  // ---- Form -----------------------------------------------------------------

  const p = doc.parameters;
  const configured = Boolean(doc.templateConfig);
  const configuration = doc.templateConfig
    ? {
        schema: doc.templateConfig,
        document: doc,
        onChange: (path: string, value: unknown) =>
          change((d) => setValue(d, path, value), `${typeof value === 'string' ? 'text:' : 'value:'}${path}`),
      }
    : undefined;
  const svgLoaded = typeof p.svgData === 'string' && p.svgData !== '';
  const parts3d = parts as ViewerPart[];

  return (
    <section
      className="text-studio"
      data-studio="text"
      data-active={active}
      data-revision={doc.revision}
      data-built-revision={builtRevision}
      data-part-count={parts.length}
      data-valid={valid}
    >
      <header className="maker-header">
        <p className="eyebrow">STUDIO CHỮ</p>
        <h2>Studio chữ</h2>
        <label className="text-studio-name">
          <span className="visually-hidden">Tên thiết kế đầy đủ</span>
          <input type="text" aria-label="Tên thiết kế đầy đủ" value={doc.name} maxLength={100} onChange={(event) => change((d) => ({ ...d, name: event.target.value }), 'text:name')} />
        </label>
        <p className="maker-status" data-testid="text-status">
          {savedRevision === doc.revision ? 'Đã lưu file' : 'Chưa lưu'} · revision {doc.revision}
        </p>
        <div className="maker-actions">
          <button type="button" onClick={history.undo} disabled={!history.canUndo} title="Quay lại cấu hình trước">
            ↶ Quay lại
          </button>
          <button type="button" onClick={history.redo} disabled={!history.canRedo} title="Tiến tới cấu hình sau">
            ↷ Tiến tới
          </button>
          <button type="button" onClick={resetDefaults}>
            Khôi phục mặc định
          </button>
          <button type="button" data-testid="text-build" disabled={!connection || busy || !valid} onClick={runBuild}>
            {busy ? 'Đang dựng…' : 'Dựng mô hình'}
          </button>
          <button type="button" disabled={!valid} onClick={() => void saveDocument()}>
            Lưu
          </button>
          <FileButton label="Mở" accept=".kvttext,.json" onFile={(file) => void openDocument(file)} />
          <TemplateGalleryButton app="text" busy={busy} capture={() => docRef.current} apply={applyTemplate} />
        </div>
      </header>
      <div className="maker-body">
        <div className="maker-stage">
          <p className="text-stage-status">{connection ? 'Sẵn sàng dựng mô hình' : 'Mở Cài đặt để chuẩn bị tài nguyên'}</p>
          <ModelViewer parts={parts3d} loading={building && job?.status !== 'succeeded'} active={active} onPrintLayout={(layout) => (printLayout.current = layout)} />
          <div className="maker-export-row">
            <button type="button" data-testid="text-export-stl" disabled={!exportable} onClick={() => void runExport('stl')}>
              STL
            </button>
            <button type="button" data-testid="text-export-3mf" disabled={!exportable} onClick={() => void runExport('3mf')}>
              3MF
            </button>
            {job?.formats.includes('svg') && (
              <button type="button" data-testid="text-export-svg" disabled={!exportable} onClick={() => void runExport('svg')}>
                SVG
              </button>
            )}
            {busy && job?.status === 'running' && (
              <button type="button" onClick={cancelJob}>
                Hủy job
              </button>
            )}
          </div>
          <BuildConsole
            job={job}
            revision={doc.revision}
            busy={building}
            notice={notice}
            error={valid ? error : problem}
            context={PRODUCTS.find((product) => product.ma === p.product)?.ten}
            fieldTable={FIELD_TABLE}
            catalog={FIELDS}
          />
        </div>
        <div className="text-form">
          {!valid ? (
            <p role="alert" className="text-form-alert">
              {INVALID_FORM_TEXT}
            </p>
          ) : null}
          <StudioSectionPanel model={String(p.product)} sections={TEXT_SECTIONS} configuration={configuration}>
            <div data-maker-section="product" data-maker-group="Loại sản phẩm chữ" data-configuration-tool="">
              <label className="text-field">
                <span>Loại sản phẩm chữ</span>
                <select
                  data-testid="text-product"
                  value={String(p.product)}
                  onChange={(event) => {
                    resetBuild();
                    change((d) => ({ ...d, parameters: chooseProduct(d.parameters, event.target.value) }));
                  }}
                >
                  {PRODUCTS.map((product) => (
                    <option key={product.ma} value={product.ma}>
                      {product.ten}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <div data-maker-section="text" data-maker-group="Chữ trên móc khóa" data-configuration-tool="">
              <label className="text-field">
                <span>Chữ trên móc khóa</span>
                <textarea
                  rows={2}
                  data-testid="text-main"
                  value={String(p.chu ?? '')}
                  placeholder={SAMPLE_NAME}
                  onCompositionStart={() => setComposing(true)}
                  onCompositionEnd={() => setComposing(false)}
                  onChange={(event) => setParam('chu', event.target.value)}
                />
              </label>
            </div>
            <div data-maker-section="image" data-maker-group="Trang trí & SVG" data-configuration-tool="">
              <FileButton label="SVG trang trí / logo" accept=".svg" onFile={(file) => void loadSvg(file)} />
              {svgLoaded ? (
                <p>
                  {String(p.tenHinhRieng || 'SVG đã tải')} · Chỉnh vị trí, kích thước và góc xoay trong mục Trang trí.{' '}
                  <button type="button" onClick={() => setParam('svgData', '')}>
                    Xóa hình SVG
                  </button>
                </p>
              ) : null}
            </div>
            {configured ? null : parameterGroups(p, '', false, setParam)}
            <div data-maker-section="text" data-maker-group="Phông chữ" data-configuration-tool="">
              <p>Font riêng (tuỳ chọn)</p>
              <FileButton label="Font TTF/OTF của bạn" accept=".ttf,.otf" onFile={(file) => void loadFont(file)} />
              {p.fontData ? (
                <button type="button" onClick={() => change((d) => ({ ...d, parameters: { ...d.parameters, fontData: '' } }))}>
                  Dùng lại font thư viện
                </button>
              ) : null}
            </div>
            <div data-maker-section="print" data-maker-group="Kiểm tra chữ để in">
              <PrintTextCheck
                parameters={p}
                onApply={(next) => change((d) => ({ ...d, parameters: next as TextParameters }))}
                onSmooth={() => setParam('lamMemDe', 0.15)}
              />
            </div>
            <div data-maker-section="print" data-maker-group="Hàng loạt: mỗi dòng một tên">
              <label className="text-field">
                <span>Danh sách tên hàng loạt</span>
                <textarea rows={4} value={batchText} placeholder={'Minh Anh\nBảo Ngọc'} onChange={(event) => setBatchText(event.target.value)} />
              </label>
              <button type="button" disabled={!connection || busy || !valid} onClick={() => void runBatch()}>
                Dựng và tải ZIP STL + 3MF
              </button>
            </div>
          </StudioSectionPanel>
        </div>
      </div>
    </section>
  );
}
