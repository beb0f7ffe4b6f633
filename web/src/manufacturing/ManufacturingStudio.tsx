// The manufacturing studio page for products made of characters: keycaps
// and charms. Builds run through the native character builder on the
// desktop, where the page writes the 3MF project itself from the builder's
// print objects; in a browser through the online service's "keycap" and
// "charm" jobs and their files. Answers of superseded builds are dropped by a stamp and the
// design's id, revision and product.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { FontPicker } from '../fonts/FontPicker';
import { PrintTextCheck } from '../fonts/PrintTextCheck';
import { errorText, invokeCommand, isDesktopHost, saveJsonFile } from '../native/bridge';
import { exportStl, type StudioJob } from '../native/builders';
import { pageConnectionMaker } from '../native/pageConnection';
import { exportReplyBytes } from '../maker/makerLogic';
import { buildOnline, INSTALLED_FONT_REFUSED, studioJobOf, usesInstalledFont } from '../service/onlineBuild';
import { isFinalStatus, type ServiceClient, type ServiceJob } from '../service/serviceClient';
import { productAllowed, useExperiencePolicy, type CharacterProduct } from '../policy/experience';
import { saveWithLayout, write3mfProject } from '../print/printFiles';
import type { ViewerLayout } from '../print/printLayout';
import { OPEN_DESIGN_EVENT, useDesignCheckpoint } from '../designs/useDesignCheckpoint';
import { TemplateGalleryButton } from '../gallery/TemplateGallery';
import { useServiceContext } from '../settings/ServiceContext';
import { BuildConsole } from '../studio/BuildConsole';
import { ComponentInspector } from '../studio/ComponentInspector';
import { savedFileRow, type ConsoleRow } from '../studio/consoleLog';
import { ColourInput, FileButton, NumberSlider } from '../studio/inputs';
import { useAutoBuildTimer } from '../studio/autoBuildTimer';
import { useEditHistory } from '../template/editHistory';
import type { TemplateConfig } from '../template/templateConfig';
import { setValue } from '../template/templatePath';
import { CATALOG_FONTS } from '../text/textCatalog';
import { ModelViewer } from '../viewer/ModelViewer';
import type { ViewerPart } from '../viewer/viewerTypes';
import {
  autoBuildDelay,
  changeSetting,
  checkDocument,
  characterRequest,
  CHARACTER_PRODUCTS,
  defaultCharacters,
  documentFileName,
  enabledProduct,
  exportName,
  heightLimit,
  initialProduct,
  pageHeading,
  PRODUCT_LABELS,
  readCharacterReply,
  readDesignText,
  readFontFile,
  TEXT_PRESETS,
  type CharacterObject,
  type CharacterPart,
  type CharacterSettings,
  type Hole,
  type ManufacturingDocument,
  type Shape,
} from './characterDesign';

const FAILURE_FALLBACK = 'Không thực hiện được thao tác';
export const NO_OBJECTS_TEXT = 'Chưa có dữ liệu ký tự để xuất.';
export const CANCELLED_TEXT = 'Đã hủy';
const COMMAND_MESSAGE = { useCommandMessage: true };
const FONT_IDS = CATALOG_FONTS.map((font) => font.value);
const NO_SERVICE_TEXT = 'Chưa kết nối dịch vụ dựng mô hình.';

const localConnection = pageConnectionMaker();

// The template a design was opened from: what "Khôi phục mặc định" gives
// back while that design and product are the ones in the studio.
interface Baseline {
  id: string;
  product: CharacterProduct;
  characters: CharacterSettings;
  settings: Record<string, unknown>;
}

export interface ManufacturingStudioProps {
  active: boolean;
  requestedProduct?: CharacterProduct;
  onProductChange?: (product: CharacterProduct) => void;
}

interface Snapshot {
  product: CharacterProduct;
  characters: CharacterSettings;
  settings: Record<string, unknown>;
  stickers: Record<string, unknown>;
  machine: string;
  templateConfig: unknown;
  built: { parts: CharacterPart[]; job: StudioJob; objects: { jobId: string; objects: CharacterObject[] } | null } | null;
}

export function ManufacturingStudio({ active, requestedProduct, onProductChange }: ManufacturingStudioProps) {
  const desktop = isDesktopHost();
  const policy = useExperiencePolicy();
  const { connection: service, service: onlineService } = useServiceContext();
  const connection = service ?? (desktop ? localConnection() : null);
  const [product, setProduct] = useState<CharacterProduct>(() => initialProduct(policy));
  const [characters, setCharacters] = useState<CharacterSettings>(() => defaultCharacters());
  const [settings, setSettings] = useState<Record<string, unknown>>({});
  const [stickers, setStickers] = useState<Record<string, unknown>>({});
  const [machine, setMachine] = useState('bambu');
  const [templateConfig, setTemplateConfig] = useState<unknown>(undefined);
  const [id, setId] = useState<string>(() => crypto.randomUUID());
  const [revision, setRevision] = useState(0);
  const [job, setJob] = useState<StudioJob | null>(null);
  const [parts, setParts] = useState<CharacterPart[]>([]);
  const [objects, setObjects] = useState<{ jobId: string; objects: CharacterObject[] } | null>(null);
  const [builtRevision, setBuiltRevision] = useState(-1);
  const [stale, setStale] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [editGroup, setEditGroup] = useState('');
  const [composing, setComposing] = useState(false);
  const [notice, setNotice] = useState<{ key: number; row: ConsoleRow } | null>(null);
  const stamp = useRef(0);
  const nativeJob = useRef<string | null>(null);
  // The browser road's last job and the service it runs on.
  const onlineJob = useRef<{ client: ServiceClient; job: ServiceJob } | null>(null);
  const serviceNow = useRef(onlineService);
  serviceNow.current = onlineService;
  const mounted = useRef(true);
  const printLayout = useRef<ViewerLayout | null>(null);
  const baseline = useRef<Baseline | null>(null);
  const now = useRef({ id, revision, product });
  now.current = { id, revision, product };

  const cancelNative = useCallback(() => {
    const jobId = nativeJob.current;
    if (jobId) void invokeCommand('cancel_local_keycaps', { jobId }).catch(() => {});
  }, []);

  const cancelOnline = () => {
    const held = onlineJob.current;
    if (held && !isFinalStatus(held.job.status)) void held.client.cancel(held.job.jobId).catch(() => {});
  };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      stamp.current += 1;
      cancelNative();
    };
  }, [cancelNative]);

  // Any change of id, revision or product makes a running build obsolete.
  useEffect(() => cancelNative(), [id, revision, product, cancelNative]);

  // A new service connection makes the shown build and any running one obsolete.
  const connectionKey = connection ? `${connection.url}\n${connection.token}` : '';
  const lastConnection = useRef(connectionKey);
  useEffect(() => {
    if (lastConnection.current === connectionKey) return;
    lastConnection.current = connectionKey;
    cancelNative();
    cancelOnline();
    onlineJob.current = null;
    stamp.current += 1;
    setJob(null);
    setParts([]);
    setObjects(null);
    setBuiltRevision(-1);
    if (!nativeJob.current) setBusy(false);
  }, [connectionKey, cancelNative]);

  const clearBuild = () => {
    setParts([]);
    setJob(null);
    setObjects(null);
  };

  const switchProduct = useCallback(
    (next: CharacterProduct) => {
      setProduct(next);
      setRevision((r) => r + 1);
      setParts([]);
      setJob(null);
      setObjects(null);
      cancelNative();
      stamp.current += 1;
    },
    [cancelNative],
  );

  // The requested product, when enabled; a product the policy no longer
  // enables gives way to the first enabled one.
  useEffect(() => {
    if (requestedProduct && requestedProduct !== product && productAllowed(requestedProduct, policy)) switchProduct(requestedProduct);
    // Only a new request moves the page.
  }, [requestedProduct]);
  useEffect(() => {
    const shown = enabledProduct(product, policy);
    if (shown !== product) switchProduct(shown);
  }, [policy, product, switchProduct]);
  // The frame hears of changes only, not of the product the page opens with.
  const toldProduct = useRef(product);
  useEffect(() => {
    if (toldProduct.current === product) return;
    toldProduct.current = product;
    onProductChange?.(product);
  }, [product]);

  const change = (key: keyof CharacterSettings, value: CharacterSettings[keyof CharacterSettings], group: string) => {
    setEditGroup(group);
    setCharacters((c) => changeSetting(product, c, key, value as never));
    setRevision((r) => r + 1);
  };
  const changeShape = (shape: Shape, group: string) => change('charm', shape, group);
  const changeHole = (hole: Partial<Hole>, group: string) => changeShape({ ...characters.charm, lo: { ...characters.charm.lo, ...hole } }, group);

  // ---- Build -----------------------------------------------------------------

  const runBuild = useCallback(async (): Promise<{ job: StudioJob; parts: CharacterPart[]; objects: CharacterObject[] | null } | null> => {
    if (!connection || busy) return null;
    const captured = { ...now.current };
    const ticket = ++stamp.current;
    setBusy(true);
    setError('');
    const current = () =>
      mounted.current && stamp.current === ticket && now.current.id === captured.id && now.current.revision === captured.revision && now.current.product === captured.product;
    const jobId = crypto.randomUUID();
    const record: StudioJob = { ...(desktop ? { source: 'native' as const } : {}), jobId, projectId: captured.id, revision: captured.revision, status: 'running', formats: [] };
    try {
      if (!desktop) return await runOnlineBuild(captured, current);
      nativeJob.current = jobId;
      setJob(record);
      const reply = await invokeCommand('build_local_character_product', {
        jobId,
        connection: { url: connection.url, token: connection.token },
        product: captured.product,
        request: characterRequest(characters),
      });
      if (!current()) return null;
      const result = readCharacterReply(reply);
      const done: StudioJob = { ...record, status: 'succeeded', formats: ['stl', '3mf'], measurements: result.measurements, warnings: result.warnings };
      setObjects(result.objects ? { jobId, objects: result.objects } : null);
      setParts(result.parts);
      setBuiltRevision(captured.revision);
      setStale(false);
      setJob(done);
      return { job: done, parts: result.parts, objects: result.objects };
    } catch (failure) {
      // A build cancelled because the design changed is superseded, not failed.
      if (current()) {
        const message = errorText(failure, FAILURE_FALLBACK, COMMAND_MESSAGE);
        setError(message);
        setParts([]);
        setObjects(null);
        setJob({ ...record, status: 'failed', error: message, formats: [] });
      }
      return null;
    } finally {
      if (nativeJob.current === jobId) {
        nativeJob.current = null;
        setBusy(false);
      } else if (stamp.current === ticket) {
        setBusy(false);
      }
    }
  }, [connection, busy, desktop, characters, onlineService]);

  // The browser road: a "keycap" or "charm" job of the service; its mesh
  // is shown under the same checks as a native reply.
  const runOnlineBuild = async (
    captured: { id: string; revision: number; product: CharacterProduct },
    current: () => boolean,
  ): Promise<{ job: StudioJob; parts: CharacterPart[]; objects: CharacterObject[] | null } | null> => {
    const client = onlineService;
    if (!client) throw new Error(NO_SERVICE_TEXT);
    if (usesInstalledFont([characters.font])) throw new Error(INSTALLED_FONT_REFUSED);
    const design = { projectId: captured.id, revision: captured.revision };
    const online = await buildOnline(client, {
      operation: captured.product,
      ...design,
      parameters: characterRequest(characters),
      superseded: () => !current() || serviceNow.current !== client,
      onJob: (polled) => {
        onlineJob.current = { client, job: polled };
        if (current()) setJob(studioJobOf(polled, design));
      },
      cancelledText: CANCELLED_TEXT,
    });
    if (!online || !current()) return null;
    const result = readCharacterReply(online.reply);
    const done = studioJobOf(online.job, design);
    setObjects(null);
    setParts(result.parts);
    setBuiltRevision(captured.revision);
    setStale(false);
    setJob(done);
    return { job: done, parts: result.parts, objects: null };
  };

  useAutoBuildTimer({
    key: `${id}:${revision}`,
    enabled: active && !!connection && !composing && builtRevision !== revision,
    busy,
    delay: autoBuildDelay(editGroup, desktop),
    action: () => void runBuild(),
  });

  const cancelBuild = () => {
    stamp.current += 1;
    cancelNative();
    cancelOnline();
    setJob((j) => (j ? { ...j, status: 'cancelled', error: CANCELLED_TEXT } : j));
    setBusy(false);
  };

  // ---- Edit history ----------------------------------------------------------

  const shownBuild = builtRevision === revision && job?.status === 'succeeded';
  const snapshot = useMemo<Snapshot>(
    () => ({ product, characters, settings, stickers, machine, templateConfig, built: shownBuild && job ? { parts, job, objects } : null }),
    // A build that finishes for this revision completes the same entry.
    [revision, id, shownBuild],
  );
  const history = useEditHistory<Snapshot>(`${id}:${requestedProduct ?? 'products'}`, revision, snapshot, (s) => {
    stamp.current += 1;
    cancelNative();
    const next = revision + 1;
    setProduct(s.product);
    setCharacters(s.characters);
    setSettings(s.settings);
    setStickers(s.stickers);
    setMachine(s.machine);
    setTemplateConfig(s.templateConfig);
    setParts(s.built?.parts ?? []);
    setObjects(s.built?.objects ?? null);
    setJob(s.built ? { ...s.built.job, revision: next } : null);
    setBuiltRevision(s.built ? next : -1);
    setStale(!!s.built);
    setRevision(next);
    setError('');
  }, 20, editGroup);

  // ---- Export ----------------------------------------------------------------

  const exportable = !busy && job?.status === 'succeeded' && job.revision === revision;

  const runExport = async (format: 'stl' | '3mf') => {
    if (!connection || !exportable) return;
    let used = { job: job as StudioJob, parts, objects: objects && objects.jobId === job?.jobId ? objects.objects : null };
    if (stale) {
      const rebuilt = await runBuild();
      if (!rebuilt) return;
      used = rebuilt;
    }
    const captured = { ...now.current, ticket: stamp.current, service: serviceNow.current };
    // The service's file of the shown job, outside the desktop.
    const fromService = () => {
      const held = onlineJob.current;
      if (!held || held.job.jobId !== used.job.jobId) return Promise.reject(new Error(NO_SERVICE_TEXT));
      return held.client.artifact(held.job, format);
    };
    try {
      let bytes: Uint8Array;
      if (format === '3mf' && desktop) {
        if (!used.objects) throw new Error(NO_OBJECTS_TEXT);
        bytes = write3mfProject(used.objects, `kestrum-${captured.product}`);
      } else {
        bytes = exportReplyBytes(await exportStl(format, used.parts, false, fromService));
      }
      const moved =
        !mounted.current ||
        stamp.current !== captured.ticket ||
        serviceNow.current !== captured.service ||
        now.current.id !== captured.id ||
        now.current.revision !== captured.revision ||
        now.current.product !== captured.product;
      if (moved) return;
      const saved = await saveWithLayout(bytes, exportName(captured.product, used.job.revision, format), printLayout.current, format === '3mf' ? 'model/3mf' : 'model/stl');
      setNotice((old) => ({ key: (old?.key ?? 0) + 1, row: savedFileRow(saved, desktop) }));
    } catch (failure) {
      setError(errorText(failure, FAILURE_FALLBACK, COMMAND_MESSAGE));
    }
  };

  // ---- Design file -----------------------------------------------------------

  const documentNow = (): ManufacturingDocument => ({
    schemaVersion: 1,
    id,
    revision,
    product,
    characters,
    settings,
    machine,
    stickers,
    ...(templateConfig !== undefined ? { templateConfig } : {}),
  });

  const saveDocument = () => void saveJsonFile(documentNow(), documentFileName(product)).catch((f) => setError(errorText(f, FAILURE_FALLBACK, COMMAND_MESSAGE)));

  // A checked design replaces the page's: nothing of the old build stays.
  const loadDocument = (doc: ManufacturingDocument) => {
    cancelNative();
    setProduct(doc.product);
    setCharacters(doc.characters);
    setSettings(doc.settings);
    setTemplateConfig(doc.templateConfig);
    setMachine(doc.machine);
    setStickers(doc.stickers);
    setId(doc.id);
    setRevision(doc.revision);
    setBuiltRevision(-1);
    clearBuild();
    stamp.current += 1;
    setError('');
  };
  const checkpointStatus = useDesignCheckpoint(
    'manufacturing',
    documentNow(),
    // Timetable designs open in the timetable page.
    (stored) => {
      if (stored.product !== 'timetable') loadDocument(checkDocument(stored, { fontIds: FONT_IDS }));
    },
    true,
    `${id}:${revision}`,
  );

  const openDocument = async (file: File) => {
    try {
      const doc = readDesignText(file.size > 12_582_912 ? '' : await file.text(), file.size, { fontIds: FONT_IDS }, policy);
      if (!window.confirm('Mở thiết kế khác sẽ thay thế thiết kế hiện tại. Tiếp tục?')) return;
      loadDocument(doc);
    } catch (failure) {
      setError(errorText(failure, "Thiết kế không hợp lệ", COMMAND_MESSAGE));
    }
  };

  const restoreDefaults = () => {
    const base = baseline.current;
    setError('');
    // A step of its own in the history, not part of the last input's edits.
    setEditGroup('');
    if (base && base.id === id && base.product === product) {
      setCharacters(structuredClone(base.characters));
      setSettings(structuredClone(base.settings));
    } else {
      setCharacters((c) => ({ ...defaultCharacters(), text: c.text }));
    }
    setRevision((r) => r + 1);
  };

  // A chosen template opens as a new design through the page's open event,
  // which the checkpoint hook takes.
  const applyTemplate = (copy: Record<string, unknown>) => {
    const { id: copyId, product: copyProduct, characters: copyCharacters, settings: copySettings } = copy as unknown as ManufacturingDocument;
    baseline.current = structuredClone({ id: copyId, product: copyProduct, characters: copyCharacters, settings: copySettings });
    window.dispatchEvent(new CustomEvent(OPEN_DESIGN_EVENT, { detail: { kind: 'manufacturing', document: copy } }));
  };

  // The fields of the design's template write into its settings by path.
  const configured = templateConfig
    ? {
        schema: templateConfig as TemplateConfig,
        document: { settings, characters },
        onChange: (path: string, next: unknown) => {
          const changed = setValue({ settings, characters }, path, next);
          setEditGroup(`${typeof next === 'string' ? 'text:' : 'value:'}${path}`);
          setCharacters(changed.characters);
          setSettings(changed.settings);
          setRevision((r) => r + 1);
        },
      }
    : undefined;
  // The console names a template's settings by the template's own labels.
  const fieldLabels = configured
    ? Object.fromEntries(configured.schema.groups.flatMap((group) => group.fields.map((field) => [field.path.split('.').pop()!, field.label])))
    : undefined;

  // ---- Page ------------------------------------------------------------------

  const heading = pageHeading(product, policy);
  const limit = heightLimit(product, characters);
  const enabledProducts = CHARACTER_PRODUCTS.filter((p) => productAllowed(p, policy));
  const charm = characters.charm;
  const text = (label: string) => `text:${label}`;
  const value = (label: string) => `value:${label}`;
  const num = (label: string, current: number, min: number, max: number, onChange: (v: number) => void, step = 0.1) => (
    <NumberSlider label={label} value={current} min={min} max={max} step={step} disabled={busy} onChange={onChange} />
  );

  return (
    <section className="manufacturing-studio" data-studio="manufacturing" data-active={active} data-product={product} data-revision={revision} data-built-revision={builtRevision} data-part-count={parts.length}>
      <header className="maker-header">
        <p className="eyebrow">{heading.eyebrow}</p>
        <h2>{heading.title}</h2>
        <p className="maker-status" data-testid="manufacturing-status">{`Revision ${revision} · ${checkpointStatus || 'thiết kế offline'}`}</p>
        <div className="maker-actions">
          <button type="button" onClick={history.undo} disabled={!history.canUndo} title="Quay lại cấu hình trước">
            ↶ Quay lại
          </button>
          <button type="button" onClick={history.redo} disabled={!history.canRedo} title="Tiến tới cấu hình sau">
            ↷ Tiến tới
          </button>
          <button type="button" onClick={restoreDefaults}>
            Khôi phục mặc định
          </button>
          <button type="button" data-testid="manufacturing-build" disabled={!connection || busy} onClick={() => void runBuild()}>
            {busy ? 'Đang dựng…' : 'Dựng sản phẩm'}
          </button>
          <button type="button" onClick={saveDocument}>
            Lưu thiết kế
          </button>
          <FileButton label="Mở bộ sản phẩm" accept=".kvtmanufacture,.json" onFile={(file) => void openDocument(file)} />
          {product !== 'timetable' && <TemplateGalleryButton app={product} busy={busy} capture={documentNow} apply={applyTemplate} />}
        </div>
      </header>
      <div className="maker-body">
        <div className="maker-stage">
          <ModelViewer
            parts={parts as unknown as ViewerPart[]}
            loading={busy && job?.status !== 'succeeded'}
            active={active}
            bedSize={characters.bed}
            printObjects={objects && objects.jobId === job?.jobId ? objects.objects : undefined}
            onPrintLayout={(layout) => (printLayout.current = layout)}
          />
          <div className="maker-export-row">
            <button type="button" data-testid="manufacturing-export-stl" disabled={!exportable} onClick={() => void runExport('stl')}>
              STL
            </button>
            <button type="button" data-testid="manufacturing-export-3mf" disabled={!exportable} onClick={() => void runExport('3mf')}>
              3MF
            </button>
            {busy && job && (
              <button type="button" disabled={job.status === 'cancelled'} onClick={cancelBuild}>
                Hủy
              </button>
            )}
          </div>
          <BuildConsole job={job} revision={revision} busy={busy} notice={notice} error={error} context={heading.title} configuration={characters} labels={fieldLabels} />
        </div>
        <div className="maker-fields" onCompositionStart={() => setComposing(true)} onCompositionEnd={() => setComposing(false)}>
          {enabledProducts.length > 0 && product !== 'timetable' && (
            <label className="text-field">
              <span>Sản phẩm</span>
              <select value={product} disabled={busy} onChange={(event) => switchProduct(event.target.value as CharacterProduct)}>
                {enabledProducts.map((p) => (
                  <option key={p} value={p}>
                    {PRODUCT_LABELS[p]}
                  </option>
                ))}
              </select>
            </label>
          )}
          {productAllowed('timetable', policy) && onProductChange && (
            <button type="button" data-product="timetable" onClick={() => onProductChange('timetable')}>
              Thời khóa biểu
            </button>
          )}
          {product === 'timetable' && <p>Ứng dụng này đang được hoàn thiện.</p>}
          {product !== 'timetable' && configured && <ComponentInspector key={id} model="studio" configuration={configured} />}
          {product !== 'timetable' && !configured && (
          <>
          <div className="manufacturing-print-check">
            <PrintTextCheck
              parameters={characters as unknown as Record<string, unknown>}
              onApply={(next) => {
                setCharacters(next as unknown as CharacterSettings);
                setRevision((r) => r + 1);
              }}
            />
          </div>
          <details open>
            <summary>Bộ ký tự &amp; font</summary>
            <label className="text-field">
              <span>Bộ ký tự</span>
              <textarea rows={3} value={characters.text} onChange={(event) => change('text', event.target.value, text('Bộ ký tự'))} />
            </label>
            <div className="maker-actions">
              {TEXT_PRESETS.map((preset) => (
                <button key={preset.label} type="button" onClick={() => change('text', preset.text, '')}>
                  {preset.label}
                </button>
              ))}
            </div>
            <div className="text-field">
              <span>Font chữ</span>
              <FontPicker fonts={CATALOG_FONTS} value={characters.font} name="Font chữ" disabled={busy} onChange={(font) => change('font', font, '')} />
            </div>
            <FileButton
              label="Font riêng cho keycap / charm"
              accept=".ttf,.otf"
              onFile={(file) =>
                void readFontFile(file)
                  .then((data) => change('fontData', data, ''))
                  .catch((failure) => setError(errorText(failure, FAILURE_FALLBACK, COMMAND_MESSAGE)))
              }
            />
            {characters.fontData && (
              <button type="button" onClick={() => change('fontData', '', '')}>
                Dùng font thư viện cho bộ ký tự
              </button>
            )}
            <label className="text-field">
              <span>Kiểu chữ</span>
              <select value={characters.mode} onChange={(event) => change('mode', event.target.value, '')}>
                <option value="noi">Chữ nổi</option>
                <option value="kham">Chữ khảm</option>
              </select>
            </label>
          </details>
          <details open>
            <summary>Kích thước chữ</summary>
            {num('Cỡ chữ', characters.size, 3, 40, (v) => change('size', v, value('Cỡ chữ')))}
            {num(characters.mode === 'kham' ? 'Độ sâu chữ khảm' : 'Độ cao chữ nổi', characters.height, 0.2, limit, (v) => change('height', v, value('height')))}
          </details>
          <details open>
            <summary>Bố trí bàn in</summary>
            {num('Khổ bàn in (mm)', characters.bed, 80, 400, (v) => change('bed', v, value('Khổ bàn in (mm)')), 1)}
            {num('Khoảng cách xếp bàn (mm)', characters.gap, 0, 20, (v) => change('gap', v, value('Khoảng cách xếp bàn (mm)')))}
          </details>
          <details open>
            <summary>Màu sắc</summary>
            <label className="text-field">
              <span>Màu thân</span>
              <ColourInput value={characters.baseColor} onChange={(event) => change('baseColor', event.target.value, value('Màu thân'))} />
            </label>
            <label className="text-field">
              <span>Màu chữ</span>
              <ColourInput value={characters.textColor} onChange={(event) => change('textColor', event.target.value, value('Màu chữ'))} />
            </label>
          </details>
          {product === 'charm' && (
            <details open>
              <summary>Thân Charm</summary>
              <label className="text-field">
                <span>Hình đế</span>
                <select value={charm.dang} onChange={(event) => changeShape({ ...charm, dang: event.target.value }, '')}>
                  <option value="om">Ôm chữ</option>
                  <option value="tron">Tròn</option>
                  <option value="vuong">Vuông</option>
                </select>
              </label>
              {characters.mode === 'kham' && (
                <label className="text-field is-check">
                  <input type="checkbox" checked={charm.upMat} onChange={(event) => changeShape({ ...charm, upMat: event.target.checked }, '')} />
                  <span>Lật mặt chữ xuống bàn in</span>
                </label>
              )}
              {num('Độ dày thân Charm (mm)', charm.day, 0.5, 40, (v) => changeShape({ ...charm, day: v }, value('day')))}
              {charm.dang === 'vuong' && num('Bo góc thân Charm (mm)', charm.boGoc, 0, 20, (v) => changeShape({ ...charm, boGoc: v }, value('boGoc')))}
              {num('Viền quanh chữ (mm)', charm.le, 0, 10, (v) => changeShape({ ...charm, le: v }, value('le')))}
              {charm.dang === 'om' && num('Nối mảnh rời (mm)', charm.han, 0, 5, (v) => changeShape({ ...charm, han: v }, value('han')))}
              {charm.dang !== 'om' && typeof charm.R === 'number' && num('Bán kính thân (mm, 0 = tự động)', charm.R, 0, 50, (v) => changeShape({ ...charm, R: v }, value('R')))}
            </details>
          )}
          {product === 'charm' && (
            <details open>
              <summary>Lỗ luồn dây Charm</summary>
              {num('Đường kính lỗ', charm.lo.d, 0, 20, (v) => changeHole({ d: v }, value('lo.d')))}
              {charm.lo.d > 0 && (
                <>
                  <label className="text-field">
                    <span>Dáng lỗ</span>
                    <select value={charm.lo.hinh} onChange={(event) => changeHole({ hinh: event.target.value }, '')}>
                      <option value="tron">Tròn</option>
                      <option value="giot">Giọt nước</option>
                    </select>
                  </label>
                  {num('Góc lỗ (độ)', charm.lo.goc, -360, 360, (v) => changeHole({ goc: v }, value('lo.goc')), 1)}
                  {num('Lệch lỗ ngang (mm)', charm.lo.lech, -50, 50, (v) => changeHole({ lech: v }, value('lo.lech')))}
                  {num('Lệch lỗ theo chiều cao (mm)', charm.lo.lechZ, -20, 20, (v) => changeHole({ lechZ: v }, value('lo.lechZ')))}
                  {num('Chiều dài slot (mm)', charm.lo.slot, 0, 20, (v) => changeHole({ slot: v }, value('lo.slot')))}
                  {charm.lo.slot > 0 && (
                    <label className="text-field">
                      <span>Hướng slot</span>
                      <select value={charm.lo.huongSlot} onChange={(event) => changeHole({ huongSlot: event.target.value }, '')}>
                        <option value="ngang">Ngang</option>
                        <option value="doc">Dọc</option>
                      </select>
                    </label>
                  )}
                  {num('Vát miệng lỗ (mm)', charm.lo.vat, 0, 5, (v) => changeHole({ vat: v }, value('lo.vat')))}
                </>
              )}
            </details>
          )}
          </>
          )}
        </div>
      </div>
    </section>
  );
}
