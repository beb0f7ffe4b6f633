// The manufacturing studio page for products made of characters: keycaps
// and charms. Builds run through the native character builder on the
// desktop, where the page writes the 3MF project itself from the builder's
// print objects; in a browser through the online service's "keycap" and
// "charm" jobs and their files. The studio core holds the design, builds,
// exports, history, files and checkpoint; timetable designs belong to the
// timetable page, which this page hands them to.
import { OFFLINE_DESIGN_TEXT } from '../designs/useDesignCheckpoint';
import { useCallback, useEffect, useRef, useState } from 'react';
import { FontPicker } from '../fonts/FontPicker';
import { PrintTextCheck } from '../fonts/PrintTextCheck';
import { errorText, invokeCommand, isDesktopHost } from '../native/bridge';
import { exportStl } from '../native/builders';
import { exportReplyBytes } from '../maker/makerLogic';
import { INSTALLED_FONT_REFUSED, usesInstalledFont } from '../service/onlineBuild';
import { productAllowed, useExperiencePolicy, type CharacterProduct, type ExperiencePolicy } from '../policy/experience';
import { write3mfProject } from '../print/printFiles';
import { TemplateGalleryButton } from '../gallery/TemplateGallery';
import { BuildConsole } from '../studio/BuildConsole';
import { ExportButtons, ExportStep, HistoryButtons, ResetButton, studioData } from '../studio/StudioButtons';
import { ComponentInspector } from '../studio/ComponentInspector';
import { ColourInput, FileButton, NumberSlider } from '../studio/inputs';
import { CANCELLED_TEXT, FAILURE_FALLBACK, useStudioCore, type Built, type OpenFileSpec } from '../studio/studioCore';
import { CATALOG_FONTS } from '../text/textCatalog';
import { defaultSettings } from '../timetable/timetableTable';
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
  MAX_DESIGN_FILE_BYTES,
  DESIGN_FILE_TOO_LARGE,
  pageHeading,
  PRODUCT_LABELS,
  readCharacterReply,
  readDesignText,
  readFontFile,
  designRules,
  TEXT_PRESETS,
  type CharacterObject,
  type CharacterPart,
  type CharacterSettings,
  type Hole,
  type ManufacturingDocument,
  type Shape,
} from './characterDesign';

export const NO_OBJECTS_TEXT = 'Chưa có dữ liệu ký tự để xuất.';
export { CANCELLED_TEXT };
const REPLACE_QUESTION = 'Mở thiết kế khác sẽ thay thế thiết kế hiện tại. Tiếp tục?';

// The builder's print objects of a build, by the job that made them.
export interface PrintObjects {
  jobId: string;
  objects: CharacterObject[];
}

export function newManufacturingDocument(product: CharacterProduct): ManufacturingDocument {
  return {
    schemaVersion: 1,
    id: crypto.randomUUID(),
    revision: 0,
    product,
    characters: defaultCharacters(),
    settings: defaultSettings(),
    machine: 'bambu',
    stickers: {},
  };
}

// "Mở bộ sản phẩm" of the keycap and the timetable pages: a design of the
// other page's products brings that page on screen with it.
export function designFileSpec(policy: ExperiencePolicy, onProductChange?: (product: CharacterProduct) => void): OpenFileSpec<ManufacturingDocument> {
  return {
    maxBytes: MAX_DESIGN_FILE_BYTES,
    tooLarge: DESIGN_FILE_TOO_LARGE,
    fallback: 'Thiết kế không hợp lệ',
    read: (text, size) => readDesignText(text, size, designRules(), policy),
    confirm: () => window.confirm(REPLACE_QUESTION),
    handedOver: (next) => onProductChange?.(next.product),
  };
}

const isCharacterProduct = (product: unknown) => product === 'keycap' || product === 'charm';

export interface ManufacturingStudioProps {
  active: boolean;
  requestedProduct?: CharacterProduct;
  onProductChange?: (product: CharacterProduct) => void;
}

export function ManufacturingStudio({ active, requestedProduct, onProductChange }: ManufacturingStudioProps) {
  const policy = useExperiencePolicy();
  const [composing, setComposing] = useState(false);
  const core = useStudioCore<ManufacturingDocument, CharacterPart, PrintObjects | null>({
    kind: 'manufacturing',
    newDocument: () => newManufacturingDocument(initialProduct(policy)),
    check: (document) => checkDocument(document, designRules()),
    // The keycaps and charms are this page's; timetables the timetable page's.
    scope: {
      summary: (summary) => isCharacterProduct(summary.name) && productAllowed(summary.name as CharacterProduct, policy),
      document: (document) => isCharacterProduct((document as { product?: unknown } | null)?.product),
    },
    savingOn: (d) => d.revision > 0,
    builder: {
      native: async (d, { jobId, connection }) => {
        const reply = await invokeCommand('build_local_character_product', {
          jobId,
          connection: { url: connection.url, token: connection.token },
          product: d.product,
          request: characterRequest(d.characters),
        });
        const result = readCharacterReply(reply);
        return {
          parts: result.parts,
          formats: ['stl', '3mf'],
          measurements: result.measurements,
          warnings: result.warnings,
          extra: result.objects ? { jobId, objects: result.objects } : null,
        };
      },
      online: (d) => ({
        operation: d.product,
        parameters: characterRequest(d.characters),
        refused: usesInstalledFont([d.characters.font]) ? INSTALLED_FONT_REFUSED : null,
      }),
      readOnline: (reply) => ({ parts: readCharacterReply(reply).parts, extra: null }),
      cancel: (jobId) => invokeCommand('cancel_local_keycaps', { jobId }),
    },
    builds: { active, when: () => !composing, delay: (key) => autoBuildDelay(key, isDesktopHost()) },
    historyKey: (d) => `${d.id}:${requestedProduct ?? 'products'}`,
    cancelledText: CANCELLED_TEXT,
    commandMessages: true,
    clearOnFailure: true,
    cancelAtOnce: true,
  });
  const { doc, docRef, change, job, parts, busy, connection } = core;
  const { product, characters } = doc;
  const objects = core.extra && core.extra.jobId === job?.jobId ? core.extra.objects : null;

  const switchProduct = useCallback(
    (next: CharacterProduct) => {
      core.ticket.current += 1;
      core.resetBuild();
      change((d) => ({ ...d, product: next }));
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [change],
  );

  // The requested product, when enabled; a product the policy no longer
  // enables gives way to the first enabled one. The timetable is the
  // timetable page's: a request for it leaves this page's design alone.
  useEffect(() => {
    if (isCharacterProduct(requestedProduct) && requestedProduct !== product && productAllowed(requestedProduct!, policy)) switchProduct(requestedProduct!);
    // Only a new request moves the page.
  }, [requestedProduct]);
  useEffect(() => {
    const shown = enabledProduct(product, policy);
    if (shown !== product && isCharacterProduct(shown)) switchProduct(shown);
  }, [policy, product, switchProduct]);
  // The frame hears of changes only, not of the product the page opens with.
  const toldProduct = useRef(product);
  useEffect(() => {
    if (toldProduct.current === product) return;
    toldProduct.current = product;
    onProductChange?.(product);
  }, [product]);

  const setCharacter = (key: keyof CharacterSettings, value: CharacterSettings[keyof CharacterSettings], group: string) =>
    change((d) => ({ ...d, characters: changeSetting(d.product, d.characters, key, value as never) }), group);
  const changeShape = (shape: Shape, group: string) => setCharacter('charm', shape, group);
  const changeHole = (hole: Partial<Hole>, group: string) => changeShape({ ...characters.charm, lo: { ...characters.charm.lo, ...hole } }, group);

  // ---- Export ----------------------------------------------------------------

  const runExport = (format: string) =>
    core.runExport({
      format,
      type: format === '3mf' ? 'model/3mf' : format === 'svg' ? 'image/svg+xml' : 'model/stl',
      bytes: async (built: Built<CharacterPart, PrintObjects | null>) => {
        if (format === '3mf' && core.desktop) {
          const kept = built.extra && built.extra.jobId === built.job.jobId ? built.extra.objects : null;
          if (!kept) throw new Error(NO_OBJECTS_TEXT);
          return write3mfProject(kept, `kestrum-${docRef.current.product}`);
        }
        return exportReplyBytes(await exportStl(format, built.parts, false, () => core.serviceArtifact(built.job.jobId, format)));
      },
      name: (built) => exportName(docRef.current.product, built.job.revision, format),
    });

  // ---- Design file -----------------------------------------------------------

  const openDocument = (file: File) => core.openFile(file, designFileSpec(policy, onProductChange));

  const restoreDefaults = () => {
    const base = core.templateBaseline();
    core.setError('');
    // A step of its own in the history, not part of the last input's edits.
    if (base && base.product === product) {
      change((d) => ({ ...d, characters: structuredClone(base.characters), settings: structuredClone(base.settings) }));
    } else {
      change((d) => ({ ...d, characters: { ...defaultCharacters(), text: d.characters.text } }));
    }
  };

  const configured = core.configuration;
  const fieldLabels = core.templateLabels;

  // ---- Page ------------------------------------------------------------------

  const heading = pageHeading(product, policy);
  const limit = heightLimit(product, characters);
  const enabledProducts = CHARACTER_PRODUCTS.filter((p) => productAllowed(p, policy));
  const charm = characters.charm;
  const text = (label: string) => `text:${label}`;
  const value = (label: string) => `value:${label}`;
  // A number box whose edits form the group of its label.
  const num = (label: string, current: number, min: number, max: number, onChange: (v: number, group: string) => void, step = 0.1) => (
    <NumberSlider label={label} value={current} min={min} max={max} step={step} disabled={busy} onChange={(v) => onChange(v, value(label))} />
  );
  const heightLabel = characters.mode === 'kham' ? 'Độ sâu chữ khảm' : 'Độ cao chữ nổi';

  return (
    <section className="manufacturing-studio" {...studioData('manufacturing', active, core)} data-product={product}>
      <header className="maker-header">
        <p className="eyebrow">{heading.eyebrow}</p>
        <h2>{heading.title}</h2>
        <p className="maker-status" data-testid="manufacturing-status">{`Revision ${doc.revision} · ${core.checkpointStatus || OFFLINE_DESIGN_TEXT}`}</p>
        <div className="maker-actions">
          <HistoryButtons history={core.history} busy={busy} />
          <ResetButton onReset={restoreDefaults} />
          <button type="button" data-testid="manufacturing-build" disabled={!connection || busy} onClick={() => void core.build()}>
            {busy ? 'Đang dựng…' : 'Dựng sản phẩm'}
          </button>
          <button type="button" onClick={() => void core.saveDocument(documentFileName(product))}>
            Lưu thiết kế
          </button>
          <FileButton label="Mở bộ sản phẩm" face="Mở thiết kế" accept=".kvtmanufacture,.json" onFile={(file) => void openDocument(file)} />
          {product !== 'timetable' && <TemplateGalleryButton app={product} busy={busy} capture={() => docRef.current} apply={core.applyTemplate} />}
        </div>
      </header>
      <div className="maker-body">
        <div className="maker-stage">
          <ModelViewer
            parts={parts as unknown as ViewerPart[]}
            loading={core.building && job?.status !== 'succeeded'}
            active={active}
            bedSize={characters.bed}
            printObjects={objects ?? undefined}
            onPrintLayout={core.onPrintLayout}
          />
          <div className="maker-export-row">
            <ExportButtons studio="manufacturing" job={job} enabled={() => core.exportable} onExport={(format) => void runExport(format)} />
            <ExportStep studio="manufacturing" step={core.exportStep} />
            {busy && job && (
              <button type="button" disabled={job.status === 'cancelled'} onClick={core.cancel}>
                Hủy
              </button>
            )}
          </div>
          <BuildConsole job={job} revision={doc.revision} busy={core.building} notice={core.notice} error={core.error} context={heading.title} configuration={characters} labels={fieldLabels} />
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
          {product !== 'timetable' && configured && <ComponentInspector key={doc.id} model="studio" configuration={configured} />}
          {product !== 'timetable' && !configured && (
          <>
          <div className="manufacturing-print-check">
            <PrintTextCheck
              parameters={characters as unknown as Record<string, unknown>}
              onApply={(next) => change((d) => ({ ...d, characters: next as unknown as CharacterSettings }))}
            />
          </div>
          <details open>
            <summary>Bộ ký tự &amp; font</summary>
            <label className="text-field">
              <span>Bộ ký tự</span>
              <textarea rows={3} value={characters.text} onChange={(event) => setCharacter('text', event.target.value, text('Bộ ký tự'))} />
            </label>
            <div className="maker-actions">
              {TEXT_PRESETS.map((preset) => (
                <button key={preset.label} type="button" onClick={() => setCharacter('text', preset.text, '')}>
                  {preset.label}
                </button>
              ))}
            </div>
            <div className="text-field">
              <span>Font chữ</span>
              <FontPicker fonts={CATALOG_FONTS} value={characters.font} name="Font chữ" disabled={busy} onChange={(font) => setCharacter('font', font, value('Font chữ'))} />
            </div>
            <FileButton
              label="Font riêng cho keycap / charm"
              accept=".ttf,.otf"
              onFile={(file) =>
                void readFontFile(file)
                  .then((data) => setCharacter('fontData', data, ''))
                  .catch((failure) => core.setError(errorText(failure, FAILURE_FALLBACK, { useCommandMessage: true })))
              }
            />
            {characters.fontData && (
              <button type="button" onClick={() => setCharacter('fontData', '', '')}>
                Dùng font thư viện cho bộ ký tự
              </button>
            )}
            <label className="text-field">
              <span>Kiểu chữ</span>
              <select value={characters.mode} onChange={(event) => setCharacter('mode', event.target.value, value('Kiểu chữ'))}>
                <option value="noi">Chữ nổi</option>
                <option value="kham">Chữ khảm</option>
              </select>
            </label>
          </details>
          <details open>
            <summary>Kích thước chữ</summary>
            {num('Cỡ chữ', characters.size, 3, 40, (v, group) => setCharacter('size', v, group))}
            {num(heightLabel, characters.height, 0.2, limit, (v, group) => setCharacter('height', v, group))}
          </details>
          <details open>
            <summary>Bố trí bàn in</summary>
            {num('Khổ bàn in (mm)', characters.bed, 80, 400, (v, group) => setCharacter('bed', v, group), 1)}
            {num('Khoảng cách xếp bàn (mm)', characters.gap, 0, 20, (v, group) => setCharacter('gap', v, group))}
          </details>
          <details open>
            <summary>Màu sắc</summary>
            <label className="text-field">
              <span>Màu thân</span>
              <ColourInput value={characters.baseColor} onChange={(event) => setCharacter('baseColor', event.target.value, value('Màu thân'))} />
            </label>
            <label className="text-field">
              <span>Màu chữ</span>
              <ColourInput value={characters.textColor} onChange={(event) => setCharacter('textColor', event.target.value, value('Màu chữ'))} />
            </label>
          </details>
          {product === 'charm' && (
            <details open>
              <summary>Thân Charm</summary>
              <label className="text-field">
                <span>Hình đế</span>
                <select value={charm.dang} onChange={(event) => changeShape({ ...charm, dang: event.target.value }, value('Hình đế'))}>
                  <option value="om">Ôm chữ</option>
                  <option value="tron">Tròn</option>
                  <option value="vuong">Vuông</option>
                </select>
              </label>
              {characters.mode === 'kham' && (
                <label className="text-field is-check">
                  <input type="checkbox" checked={charm.upMat} onChange={(event) => changeShape({ ...charm, upMat: event.target.checked }, value('Lật mặt chữ xuống bàn in'))} />
                  <span>Lật mặt chữ xuống bàn in</span>
                </label>
              )}
              {num('Độ dày thân Charm (mm)', charm.day, 0.5, 40, (v, group) => changeShape({ ...charm, day: v }, group))}
              {charm.dang === 'vuong' && num('Bo góc thân Charm (mm)', charm.boGoc, 0, 20, (v, group) => changeShape({ ...charm, boGoc: v }, group))}
              {num('Viền quanh chữ (mm)', charm.le, 0, 10, (v, group) => changeShape({ ...charm, le: v }, group))}
              {charm.dang === 'om' && num('Nối mảnh rời (mm)', charm.han, 0, 5, (v, group) => changeShape({ ...charm, han: v }, group))}
              {charm.dang !== 'om' && typeof charm.R === 'number' && num('Bán kính thân (mm, 0 = tự động)', charm.R, 0, 50, (v, group) => changeShape({ ...charm, R: v }, group))}
            </details>
          )}
          {product === 'charm' && (
            <details open>
              <summary>Lỗ luồn dây Charm</summary>
              {num('Đường kính lỗ', charm.lo.d, 0, 20, (v, group) => changeHole({ d: v }, group))}
              {charm.lo.d > 0 && (
                <>
                  <label className="text-field">
                    <span>Dáng lỗ</span>
                    <select value={charm.lo.hinh} onChange={(event) => changeHole({ hinh: event.target.value }, value('Dáng lỗ'))}>
                      <option value="tron">Tròn</option>
                      <option value="giot">Giọt nước</option>
                    </select>
                  </label>
                  {num('Góc lỗ (độ)', charm.lo.goc, -360, 360, (v, group) => changeHole({ goc: v }, group), 1)}
                  {num('Lệch lỗ ngang (mm)', charm.lo.lech, -50, 50, (v, group) => changeHole({ lech: v }, group))}
                  {num('Lệch lỗ theo chiều cao (mm)', charm.lo.lechZ, -20, 20, (v, group) => changeHole({ lechZ: v }, group))}
                  {num('Chiều dài slot (mm)', charm.lo.slot, 0, 20, (v, group) => changeHole({ slot: v }, group))}
                  {charm.lo.slot > 0 && (
                    <label className="text-field">
                      <span>Hướng slot</span>
                      <select value={charm.lo.huongSlot} onChange={(event) => changeHole({ huongSlot: event.target.value }, value('Hướng slot'))}>
                        <option value="ngang">Ngang</option>
                        <option value="doc">Dọc</option>
                      </select>
                    </label>
                  )}
                  {num('Vát miệng lỗ (mm)', charm.lo.vat, 0, 5, (v, group) => changeHole({ vat: v }, group))}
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
