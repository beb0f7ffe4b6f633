// The text studio page "Studio chữ": name keychains, desk plates and curved
// logos from a text, fonts and the catalogue's settings; built, shown in
// 3-D and exported (STL, 3MF, SVG, and zipped batches of names) through the
// native text-product commands on the desktop, through the online service's
// "text-keychain" jobs in a browser. The studio core holds the document,
// the builds, exports, history, files and checkpoint; this page keeps its
// form, its batch and its file rules.
import { zipSync } from 'fflate';
import { useMemo, useState } from 'react';
import { PrintTextCheck } from '../fonts/PrintTextCheck';
import { bytesBase64 } from '../maker/base64';
import { exportReplyBytes, EXPORT_TYPES } from '../maker/makerLogic';
import { errorText, saveFile } from '../native/bridge';
import { buildLocalText, cancelLocalText, exportLocalText, exportStl, releaseLocalText, type Connection } from '../native/builders';
import { OFFLINE_DESIGN_TEXT } from '../designs/useDesignCheckpoint';
import { TemplateGalleryButton } from '../gallery/TemplateGallery';
import { INSTALLED_FONT_REFUSED, usesInstalledFont } from '../service/onlineBuild';
import { STUDIO_JOB_CANCELLED_TEXT } from '../service/serviceClient';
import { BuildConsole } from '../studio/BuildConsole';
import { ExportButtons, ExportStep, GlyphFixButton, HistoryButtons, ResetButton, StaleModelNote, UnprintableFixButton, studioData } from '../studio/StudioButtons';
import { FileButton } from '../studio/inputs';
import { StudioSectionPanel } from '../studio/StudioSectionPanel';
import { PrusaSlicerNote } from '../print/PrusaSlicerNote';
import { FAILURE_FALLBACK, shownFailure, useStudioCore, withoutCharacters, type Built } from '../studio/studioCore';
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
  safeFileName,
  setParameter,
  templateFieldSection,
  validateTextDocument,
  type TextDocument,
} from './textDocument';
import { parameterGroups } from './TextFields';

const MAX_ASSET_BYTES = 1_000_000;
const MAX_DOCUMENT_BYTES = 4_194_304;
export const TEXT_DELAY_MS = 700;
export const VALUE_DELAY_MS = 250;
const FIELD_TABLE = Object.entries(FIELDS).map(([id, field]) => ({ id, l: field.label }));
const DEFAULT_FONT = 'BeVietnamProBold';

type TextPart = ViewerPart & { name: string; color: string };
type Format = 'stl' | '3mf' | 'svg';

export function buildDelay(changeKey: string): number {
  return changeKey.startsWith('text:') ? TEXT_DELAY_MS : VALUE_DELAY_MS;
}

export interface TextStudioProps {
  active: boolean;
}

export function TextStudio({ active }: TextStudioProps) {
  const [composing, setComposing] = useState(false);
  const [batchText, setBatchText] = useState('');
  const core = useStudioCore<TextDocument, TextPart>({
    kind: 'text',
    newDocument: () => newTextDocument(crypto.randomUUID()),
    check: validateTextDocument,
    savingOn: (d) => d.revision > 0 && documentProblem(d) === '',
    prepare: validateTextDocument,
    builder: {
      native: async (d, { jobId, connection }) => {
        const reply = await buildLocalText({ connection, request: { parameters: d.parameters, revision: d.revision }, projectId: d.id, jobId });
        return {
          // The reply's coordinates are plain JSON numbers; the viewer draws typed arrays.
          parts: (reply.parts as (TextPart & { triangles: ArrayLike<number> })[]).map((part) => ({ ...part, triangles: Float32Array.from(part.triangles) })),
          formats: ['stl', '3mf', 'svg'],
          warnings: reply.warnings as unknown[],
          measurements: reply.measurements,
        };
      },
      online: (d) => ({
        operation: 'text-keychain',
        parameters: d.parameters,
        refused: usesInstalledFont([d.parameters.font, d.parameters.fontPhu]) ? INSTALLED_FONT_REFUSED : null,
      }),
      cancel: cancelLocalText,
      release: releaseLocalText,
    },
    builds: { active, when: (d) => !composing && documentProblem(d) === '', delay: buildDelay },
    cancelledText: STUDIO_JOB_CANCELLED_TEXT,
    supersededTexts: { submitted: 'Đã ngừng dựng mô hình', polling: 'Đã ngừng theo dõi job' },
    keepsEarlierJob: true,
    warnUnsaved: true,
    glyphText: (d) => ({ text: String(d.parameters.chu ?? ''), font: String(d.parameters.font ?? '') }),
  });
  const { doc, docRef, change, job, parts, connection, busy } = core;
  // The document is checked after every change.
  const problem = useMemo(() => documentProblem(doc), [doc]);
  const valid = problem === '';

  const setParam = (key: string, value: ParameterValue) => change((d) => ({ ...d, parameters: setParameter(d.parameters, key, value) }), changeKeyFor(key));

  // ---- Exports and batch ----------------------------------------------------

  // Desktop: the text export of the build's job; browser: the service's
  // file of that job (the STL road asks the service outside the desktop).
  const exportBytes = async (built: Built<TextPart, never>, projectId: string, format: Format) => {
    if (core.desktop) return exportReplyBytes(await exportLocalText({ connection: connection as Connection, projectId, jobId: built.job.jobId, format }));
    return exportReplyBytes(await exportStl(format, built.parts, false, () => core.serviceArtifact(built.job.jobId, format)));
  };

  const runExport = (format: Format) =>
    core.runExport({
      format,
      type: EXPORT_TYPES[format],
      bytes: (built) => exportBytes(built, docRef.current.id, format),
      name: (built) => exportFileName(docRef.current, built.job.revision, format),
    });

  const runBatch = async () => {
    let names: string[];
    try {
      names = batchNames(batchText);
    } catch (failure) {
      core.setError(errorText(failure, FAILURE_FALLBACK));
      return;
    }
    const base = validateTextDocument(structuredClone(docRef.current));
    const files: Record<string, Uint8Array> = {};
    const list: { name: string; jobId: string; revision: number }[] = [];
    for (const [index, name] of names.entries()) {
      const built = await core.build({ ...base, parameters: { ...base.parameters, chu: name } }, false);
      if (!built) return;
      const ticket = core.ticket.current;
      core.setBusy(true);
      try {
        const fileBase = batchBaseName(index + 1, name);
        for (const format of ['stl', '3mf'] as const) files[`${fileBase}.${format}`] = await exportBytes(built, base.id, format);
      } catch (failure) {
        if (core.ticket.current === ticket) {
          core.setError(errorText(failure, FAILURE_FALLBACK));
          core.setBusy(false);
        }
        return;
      }
      // A newer request took over: the batch stops without a word.
      if (core.ticket.current !== ticket) return;
      list.push({ name, jobId: built.job.jobId, revision: base.revision });
    }
    files['bang-ke.json'] = new TextEncoder().encode(JSON.stringify(list, null, 2));
    try {
      core.tell(await saveFile(zipSync(files, { level: 6 }), `${safeFileName(base.name)}-hang-loat.zip`, 'application/zip'));
    } catch (failure) {
      core.setError(errorText(failure, FAILURE_FALLBACK));
    } finally {
      core.setBusy(false);
      core.resetBuild();
    }
  };

  // ---- Files ----------------------------------------------------------------

  const openDocument = (file: File) =>
    core.openFile(file, {
      maxBytes: MAX_DOCUMENT_BYTES,
      tooLarge: 'File vượt 4 MB',
      fallback: SCHEMA_INVALID,
      read: (text) => validateTextDocument(JSON.parse(text)),
      confirm: () => {
        const d = docRef.current;
        return !(d.revision > 0 && d.revision !== core.savedRevision) || window.confirm('Thiết kế chưa lưu. Bạn muốn mở file khác?');
      },
    });

  const loadSvg = async (file: File) => {
    if (file.size > MAX_ASSET_BYTES) return core.setError('SVG vượt 1 MB');
    const text = await file.text();
    change((d) => ({ ...d, parameters: { ...setParameter(d.parameters, 'svgData', text), tenHinhRieng: file.name } }));
  };

  const loadFont = async (file: File) => {
    if (file.size > MAX_ASSET_BYTES) return core.setError('Font vượt 1 MB');
    const data = bytesBase64(new Uint8Array(await file.arrayBuffer()));
    change((d) => ({ ...d, parameters: { ...d.parameters, fontData: data } }));
  };

  const resetDefaults = () => {
    const base = core.templateBaseline()?.parameters ?? newTextDocument(doc.id).parameters;
    core.setError('');
    change((d) => ({ ...d, parameters: { ...structuredClone(base), chu: d.parameters.chu } }));
  };

  // "Dùng Be Vietnam Pro": both lines in the default font, which has every
  // Vietnamese letter.
  const useDefaultFont = () => {
    core.setError('');
    core.setJob(null);
    change((d) => ({ ...d, parameters: { ...setParameter(d.parameters, 'font', DEFAULT_FONT), ...(d.parameters.fontPhu ? { fontPhu: '' } : {}) } }));
  };

  // "Bỏ ký tự không in được": characters that no offered font has (an
  // emoji) leave both lines of text.
  const removeUnprintable = (glyphs: readonly string[]) => {
    core.setError('');
    core.setJob(null);
    change((d) => ({
      ...d,
      parameters: {
        ...d.parameters,
        chu: withoutCharacters(String(d.parameters.chu ?? ''), glyphs),
        ...(typeof d.parameters.chuPhu === 'string' ? { chuPhu: withoutCharacters(d.parameters.chuPhu, glyphs) } : {}),
      },
    }));
  };

  // ---- Form -----------------------------------------------------------------

  const p = doc.parameters;
  const configured = Boolean(doc.templateConfig);
  const configuration = core.configuration;
  const svgLoaded = typeof p.svgData === 'string' && p.svgData !== '';
  const parts3d = parts as ViewerPart[];
  const failure = valid ? core.failure : shownFailure(problem, null);
  // The last good model stays in view while a build fails, marked as old.
  const modelOutOfDate = parts.length > 0 && job?.status === 'failed' && core.builtRevision !== doc.revision;
  // A failed build is told in the console; the toolbar only says whether the page can build.
  const stageText = connection ? 'Sẵn sàng dựng mô hình' : 'Mở Cài đặt để chuẩn bị tài nguyên';
  const statusLine = `${core.checkpointStatus || OFFLINE_DESIGN_TEXT} · ${core.savedRevision === doc.revision ? 'Đã lưu file' : 'Chưa lưu'}`;

  return (
    <section
      className="text-studio"
      {...studioData('text', active, core)}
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
          {`${statusLine} · revision ${doc.revision}`}
        </p>
        <div className="maker-actions">
          <HistoryButtons history={core.history} busy={busy} />
          <ResetButton onReset={resetDefaults} />
          <button type="button" data-testid="text-build" disabled={!connection || busy || !valid} onClick={() => void core.build()}>
            {busy ? 'Đang dựng…' : 'Dựng mô hình'}
          </button>
          <button type="button" disabled={!valid} onClick={() => void core.saveDocument(documentFileName(doc))}>
            Lưu
          </button>
          <FileButton label="Mở" accept=".kvttext,.json" onFile={(file) => void openDocument(file)} />
          <TemplateGalleryButton app="text" busy={busy} capture={() => docRef.current} apply={core.applyTemplate} />
        </div>
      </header>
      <div className="maker-body">
        <div className="maker-stage">
          <p className="text-stage-status">{stageText}</p>
          <StaleModelNote studio="text" shown={modelOutOfDate} />
          <ModelViewer parts={parts3d} loading={core.building && job?.status !== 'succeeded'} active={active} onPrintLayout={core.onPrintLayout} />
          <div className="maker-export-row">
            <ExportButtons studio="text" job={job} enabled={() => core.exportable} onExport={(format) => void runExport(format)} />
            <ExportStep studio="text" step={core.exportStep} />
            {busy && job?.status === 'running' && (
              <button type="button" onClick={core.cancel}>
                Hủy job
              </button>
            )}
            <GlyphFixButton glyph={failure.glyph} onUse={useDefaultFont} />
            <UnprintableFixButton glyphs={failure.unprintable} onRemove={removeUnprintable} />
          </div>
          <BuildConsole
            job={job}
            revision={doc.revision}
            busy={core.building}
            notice={core.notice}
            error={failure.text}
            context={PRODUCTS.find((product) => product.ma === p.product)?.ten}
            configuration={p}
            labels={core.templateLabels}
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
          <StudioSectionPanel model={String(p.product)} sections={TEXT_SECTIONS} configuration={configuration} templateFieldSection={templateFieldSection}>
            <div data-maker-section="product" data-maker-group="Loại sản phẩm chữ" data-configuration-tool="">
              <label className="text-field">
                <span>Loại sản phẩm chữ</span>
                <select
                  data-testid="text-product"
                  value={String(p.product)}
                  onChange={(event) => {
                    core.resetBuild();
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
              <PrusaSlicerNote />
            </div>
          </StudioSectionPanel>
        </div>
      </div>
    </section>
  );
}
