// The parametric template editor: a dialog over a studio (a template from
// the library) or embedded in a template app page. It holds the design's
// values and revision, builds in the page's template runtime 350 ms after a
// change of anything but a colour (colours are applied to the shown parts
// and the exports without a rebuild), keeps the last results, and exports
// STL and 3MF with the viewer's print layout.
import { useCallback, useEffect, useId, useMemo, useRef, useState, type CSSProperties } from 'react';
import { useDialogFocus } from '../frame/dialogFocus';
import { errorText, saveJsonFile } from '../native/bridge';
import { saveWithLayout } from '../print/printFiles';
import { groupByAssembly, type PrintPart, type ViewerLayout } from '../print/printLayout';
import { editGroupOf, useEditHistory } from '../template/editHistory';
import { HistoryButtons, ResetButton, TemplateFields, fieldShown } from '../template/TemplateFields';
import { hasValue, setValue } from '../template/templatePath';
import { FileButton, FilesButton } from '../studio/inputs';
import { ModelViewer } from '../viewer/ModelViewer';
import type { ViewerPart } from '../viewer/viewerTypes';
import type { TemplatePart, TemplateResult } from './adapterCore';
import { photosValue, svgFileValue } from './plyformInputs';
import { buildKey, checkPlyformTemplate, TEMPLATE_INVALID, type PlyformTemplate, type PlyformValues } from './plyformTemplate';
import { ResultCache } from './resultCache';
import { isAbortError, plyformRuntime, type PlyformRuntime } from './runtime';
import { partColour, writeTemplate3mf } from './template3mf';
import { PrusaSlicerNote } from '../print/PrusaSlicerNote';
import { fontPreviewUrl } from '../../../geometry/plyform/fonts.js';

export const BUILD_DELAY_MS = 350;
export const DESIGN_FILE_LIMIT = 33_554_432;
export const DESIGN_TOO_LARGE = 'File vượt 32 MB.';
export const OTHER_APP_DESIGN = 'Thiết kế thuộc ứng dụng khác.';
export const DESIGN_CHANGED = 'Thiết kế đã thay đổi. Dựng lại rồi xuất file.';
export const FIXED_SHAPE = 'Mẫu hình dáng cố định, không có thông số cần chỉnh.';
export const DESIGN_ACCEPT = '.kvtform,.json';
const KEPT_ON_RESET = ['photos', 'svgPaths', 'musicCodePaths'];
const FAILURE = 'Không thực hiện được thao tác';

// Reads a chosen ".kvtform" design: size, JSON and the template check.
export async function readDesignFile(file: File, kind: string | undefined, otherKind: string): Promise<PlyformTemplate> {
  if (file.size > DESIGN_FILE_LIMIT) throw new Error(DESIGN_TOO_LARGE);
  let parsed: unknown;
  try {
    parsed = JSON.parse(await file.text());
  } catch {
    throw new Error(TEMPLATE_INVALID);
  }
  const design = checkPlyformTemplate(parsed, 'maker');
  if (kind !== undefined && design.parameters.kind !== kind) throw new Error(otherKind);
  return design;
}

export function designBuildKey(design: PlyformTemplate): string {
  const { kind, variant, values } = design.parameters;
  return `${kind}\n${variant}\n${buildKey(values)}`;
}

// The part's name without its value key.
export function shownPartName(name: string): string {
  const colon = name.indexOf(':');
  return colon >= 0 ? name.slice(colon + 1) : name;
}

function colouredParts(parts: readonly TemplatePart[], values: PlyformValues): TemplatePart[] {
  return parts.map((part) => ({ ...part, color: partColour(part, values) }));
}

export interface PlyformEditorProps {
  template: PlyformTemplate;
  embedded?: boolean;
  active?: boolean;
  // In a template app page: the app's kind, name and accent colour.
  kind?: string;
  title?: string;
  accent?: string;
  onChange?: (design: PlyformTemplate) => void;
  onClose?: () => void;
  // The dialog's own "Kho mẫu" (the library it was opened from).
  onOpenGallery?: () => void;
  runtime?: PlyformRuntime;
}

interface Shown {
  key: string;
  result: TemplateResult;
}

export function PlyformEditor({ template, embedded = false, active = true, kind, title, accent, onChange, onClose, onOpenGallery, runtime }: PlyformEditorProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const [design, setDesign] = useState(template);
  const [group, setGroup] = useState('');
  const [shown, setShown] = useState<Shown | null>(null);
  const [building, setBuilding] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [composing, setComposing] = useState(false);
  const [force, setForce] = useState(0);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const designRef = useRef(design);
  designRef.current = design;
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const cache = useRef(new ResultCache());
  const forced = useRef(false);
  const exportTicket = useRef(0);
  const layout = useRef<ViewerLayout | null>(null);
  const live = useRef(true);
  const builder = runtime ?? plyformRuntime();

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      exportTicket.current += 1;
    };
  }, []);

  useDialogFocus(dialog, () => {
    if (!embedded) onClose?.();
  });

  // Every change is checked, counts as a new revision and is reported.
  const change = useCallback((update: (d: PlyformTemplate) => PlyformTemplate, editGroup = '') => {
    try {
      const current = designRef.current;
      const next = checkPlyformTemplate({ ...update(current), revision: current.revision + 1 });
      designRef.current = next;
      setDesign(next);
      setGroup(editGroup);
      setError('');
      onChangeRef.current?.(next);
    } catch (failure) {
      setError(errorText(failure, FAILURE));
    }
  }, []);

  const setValues = useCallback((values: PlyformValues, editGroup = '') => change((d) => ({ ...d, parameters: { ...d.parameters, values } }), editGroup), [change]);

  const history = useEditHistory<PlyformValues>(design.id, design.revision, design.parameters.values, (values) => setValues(values), 20, group);

  // ---- Building --------------------------------------------------------------

  const key = designBuildKey(design);
  useEffect(() => {
    // A new key makes a running export and the previous build obsolete.
    exportTicket.current += 1;
    const forcedNow = forced.current;
    forced.current = false;
    if (composing) return undefined;
    const cached = cache.current.get(key);
    if (cached && !forcedNow) {
      setShown({ key, result: cached });
      setBuilding(false);
      return undefined;
    }
    const controller = new AbortController();
    setBuilding(true);
    const timer = setTimeout(
      () => {
        builder
          .build(designRef.current, controller.signal)
          .then((result) => {
            if (controller.signal.aborted || !live.current) return;
            cache.current.put(key, result);
            setShown({ key, result });
            setError('');
          })
          .catch((failure) => {
            if (controller.signal.aborted || !live.current || isAbortError(failure)) return;
            setError(errorText(failure, FAILURE));
          })
          .finally(() => {
            if (!controller.signal.aborted && live.current) setBuilding(false);
          });
      },
      // A forced rebuild waits like any other, so that quick presses of
      // "Dựng lại" start one build.
      BUILD_DELAY_MS,
    );
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [key, force, composing, builder]);

  const rebuild = () => {
    cache.current.delete(key);
    forced.current = true;
    setForce((n) => n + 1);
  };

  // ---- Shown parts -------------------------------------------------------------

  const values = design.parameters.values;
  const current = shown !== null && shown.key === key;
  const viewerParts = useMemo<ViewerPart[]>(
    () =>
      shown
        ? shown.result.parts.map((part, index) => ({ name: shownPartName(part.name), color: partColour(part, values), triangles: part.triangles, editKey: `${index}:${part.name}` }))
        : [],
    [shown, values],
  );
  const printObjects = useMemo(() => (shown ? (groupByAssembly(colouredParts(shown.result.printParts, values) as unknown as PrintPart[]) ?? undefined) : undefined), [shown, values]);

  // ---- Exports -------------------------------------------------------------------

  const runExport = async (format: 'stl' | '3mf') => {
    if (!shown || !current) return;
    const result = shown.result;
    const d = designRef.current;
    const ticket = ++exportTicket.current;
    setExporting(true);
    setError('');
    setNotice('');
    try {
      await new Promise((resolve) => setTimeout(resolve, 0));
      const bytes = format === 'stl' ? result.bytes : writeTemplate3mf(result.printParts, d.name, d.parameters.values);
      if (exportTicket.current !== ticket || !live.current) return;
      if (designRef.current.revision !== d.revision) throw new Error(DESIGN_CHANGED);
      const saved = await saveWithLayout(bytes, `${d.name}.${format}`, layout.current, format === 'stl' ? 'model/stl' : 'model/3mf');
      if (saved !== null && live.current) setNotice(`Đã lưu ${saved}`);
    } catch (failure) {
      if (live.current) setError(errorText(failure, FAILURE));
    } finally {
      if (live.current) setExporting(false);
    }
  };

  // ---- Files and inputs ------------------------------------------------------------

  const openDesign = async (file: File) => {
    try {
      const next = await readDesignFile(file, kind, OTHER_APP_DESIGN);
      designRef.current = next;
      setDesign(next);
      setGroup('');
      setError('');
      onChangeRef.current?.(next);
    } catch (failure) {
      setError(errorText(failure, TEMPLATE_INVALID));
    }
  };

  const saveDesign = async () => {
    try {
      const checked = checkPlyformTemplate(designRef.current);
      await saveJsonFile(checked, `${checked.name}.kvtform`);
    } catch (failure) {
      setError(errorText(failure, FAILURE));
    }
  };

  const loadInput = async (name: string, read: () => Promise<string>) => {
    try {
      const text = await read();
      change((d) => setValue(d, `parameters.values.${name}`, text));
    } catch (failure) {
      setError(errorText(failure, FAILURE));
    }
  };

  const resetDefaults = () => {
    const d = designRef.current;
    const next: PlyformValues = { ...d.parameters.defaultValues };
    for (const name of KEPT_ON_RESET) if (name in d.parameters.values) next[name] = d.parameters.values[name];
    setValues(next);
  };

  // ---- View ---------------------------------------------------------------------------

  // A font field without options offers the runtime's own fonts, each with
  // its own sample: the build knows no other font ids.
  const fontOptions = useMemo(() => (builder.fonts?.() ?? []).map((font) => ({ label: font.name, value: font.id, previewUrl: fontPreviewUrl(font.id) })), [builder]);
  const groups = useMemo(
    () =>
      (design.templateConfig?.groups ?? []).map((g) => ({
        ...g,
        fields: g.fields.map((field) => (field.type === 'font' && !field.options?.length && fontOptions.length ? { ...field, options: fontOptions } : field)),
      })),
    [design.templateConfig, fontOptions],
  );
  const anyField = groups.some((g) => g.fields.some((field) => fieldShown(field, design) && hasValue(design, field.path)));
  const has = (name: string) => Object.prototype.hasOwnProperty.call(values, name);
  const busy = building || exporting;
  const m = current ? shown!.result.measurements : null;
  const style = accent ? ({ '--plyform-accent': accent } as CSSProperties) : undefined;

  const body = (
    <section
      className={embedded ? 'plyform-editor plyform-embedded' : 'plyform-editor'}
      style={style}
      data-testid="plyform-editor"
      data-kind={design.parameters.kind}
      data-revision={design.revision}
      data-built={current}
      data-building={building}
    >
      <header className="plyform-header">
        <div>
          {title ? <p className="eyebrow">{title}</p> : null}
          <h2 id={titleId}>{design.name}</h2>
        </div>
        <div className="maker-actions">
          <HistoryButtons history={history} busy={exporting} />
          <ResetButton onReset={resetDefaults} disabled={exporting} />
          <FileButton label="Mở thiết kế" accept={DESIGN_ACCEPT} testId="plyform-open" disabled={exporting} onFile={(file) => void openDesign(file)} />
          <button type="button" data-testid="plyform-save" onClick={() => void saveDesign()}>
            Lưu thiết kế
          </button>
          <button type="button" data-testid="plyform-build" disabled={exporting} onClick={rebuild}>
            {embedded ? (building ? 'Đang dựng…' : 'Dựng sản phẩm') : 'Dựng lại'}
          </button>
          {onOpenGallery && (
            <button type="button" data-testid="template-gallery-open" onClick={onOpenGallery}>
              Kho mẫu
            </button>
          )}
          {!embedded && (
            <button type="button" onClick={onClose}>
              Đóng
            </button>
          )}
        </div>
      </header>
      <div className="maker-body">
        <div className="maker-stage">
          <ModelViewer parts={viewerParts} loading={building} active={active} printObjects={printObjects} onPrintLayout={(next) => (layout.current = next)} />
          <div className="maker-export-row">
            <button type="button" data-testid="plyform-export-stl" disabled={!current || busy} onClick={() => void runExport('stl')}>
              STL
            </button>
            <button type="button" data-testid="plyform-export-3mf" disabled={!current || busy} onClick={() => void runExport('3mf')}>
              3MF
            </button>
            <PrusaSlicerNote />
            {m ? (
              <span className="plyform-size" data-testid="plyform-size">
                Khung bao (X × Y × Z): {m.rong.toFixed(1)} × {m.cao.toFixed(1)} × {m.day.toFixed(1)} mm
              </span>
            ) : null}
          </div>
          {error ? (
            <p role="alert" className="plyform-error" data-testid="plyform-error">
              {error}
            </p>
          ) : null}
          {notice ? (
            <p role="status" className="plyform-notice">
              {notice}
            </p>
          ) : null}
        </div>
        <div className="text-form plyform-form" onCompositionStart={() => setComposing(true)} onCompositionEnd={() => setComposing(false)}>
          {has('photos') && (
            <FilesButton label="Chọn ảnh" accept=".png,.jpg,.jpeg,.webp" multiple testId="plyform-photos" onFiles={(files) => void loadInput('photos', () => photosValue(files))} />
          )}
          {has('musicCodePaths') && (
            <FilesButton label="Chọn SVG mã nhạc" accept=".svg" testId="plyform-music" onFiles={([file]) => void loadInput('musicCodePaths', () => svgFileValue(file))} />
          )}
          {has('svgPaths') && <FilesButton label="Chọn hình SVG" accept=".svg" testId="plyform-svg" onFiles={([file]) => void loadInput('svgPaths', () => svgFileValue(file))} />}
          {anyField ? (
            groups.map((g) => (
              <fieldset key={g.label} className="plyform-group">
                <legend>{g.label}</legend>
                <TemplateFields
                  fields={g.fields}
                  document={design}
                  onChange={(path, value) => change((d) => setValue(d, path, value), editGroupOf(document.activeElement))}
                />
              </fieldset>
            ))
          ) : (
            <p>{FIXED_SHAPE}</p>
          )}
        </div>
      </div>
    </section>
  );

  if (embedded) return body;
  return (
    <div className="modal-backdrop">
      <div ref={dialog} className="modal plyform-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1}>
        {body}
      </div>
    </div>
  );
}
