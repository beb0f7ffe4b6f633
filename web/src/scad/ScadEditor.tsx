// The SCAD editor: a dialog over the studio shell that edits a SCAD
// template's values through its configuration, builds it in a scad worker
// 350 ms after the last change (a colour change only recolours), shows the
// parts in the 3-D view and exports STL and 3MF through the print layout.
import { useCallback, useEffect, useId, useMemo, useRef, useState, type ChangeEvent } from 'react';
import { useDialogFocus } from '../frame/dialogFocus';
import { saveJsonFile } from '../native/bridge';
import { saveWithLayout } from '../print/printFiles';
import type { ViewerLayout } from '../print/printLayout';
import { editGroupOf, useEditHistory } from '../template/editHistory';
import { HistoryButtons, ResetButton, TemplateFields } from '../template/TemplateFields';
import { setValue } from '../template/templatePath';
import { ModelViewer } from '../viewer/ModelViewer';
import type { ViewerPart } from '../viewer/viewerTypes';
import { TemplateGallery } from '../gallery/TemplateGallery';
import { buildScad, isCancelled } from './scadBuild';
import { scadPrint3mf, type ScadMeshResult } from './scadMesh';
import { PrusaSlicerNote } from '../print/PrusaSlicerNote';
import { buildKeyOf, checkScadTemplate, colourKeysOf, colourList, isColourText, SCAD_DOCUMENT_INVALID, SCAD_VALUES_PREFIX, type ScadTemplate, type ScadValue } from './scadTemplate';

export const SCAD_EDITOR_LINE = 'Chỉnh thông số để tạo thiết kế của bạn';
export const FIXED_SHAPE = 'Mẫu hình dáng cố định, không có thông số cần chỉnh.';
export const DESIGN_CHANGED = 'Thiết kế đã thay đổi. Dựng lại rồi xuất file.';
export const FILE_TOO_LARGE = 'File vượt 32 MB.';
const BUILD_DELAY_MS = 350;
const CACHE_ENTRIES = 6;
const CACHE_BYTES = 64 * 1024 * 1024;
const OPEN_LIMIT = 33_554_432;

function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}

function resultSize(result: ScadMeshResult): number {
  return result.bytes.byteLength + (result.raw3mf?.byteLength ?? 0) + result.parts.reduce((sum, part) => sum + part.triangles.length * 4, 0);
}

// Up to six results by build key, the oldest dropped while they hold more
// than 64 MiB together and more than one remains.
export class ScadResultCache {
  private entries = new Map<string, ScadMeshResult>();

  get(key: string): ScadMeshResult | undefined {
    return this.entries.get(key);
  }

  delete(key: string): void {
    this.entries.delete(key);
  }

  set(key: string, result: ScadMeshResult): void {
    this.entries.delete(key);
    this.entries.set(key, result);
    while (this.entries.size > CACHE_ENTRIES) this.dropOldest();
    while (this.entries.size > 1 && this.totalSize() > CACHE_BYTES) this.dropOldest();
  }

  get size(): number {
    return this.entries.size;
  }

  private totalSize(): number {
    let total = 0;
    for (const result of this.entries.values()) total += resultSize(result);
    return total;
  }

  private dropOldest(): void {
    const oldest = this.entries.keys().next().value;
    if (oldest !== undefined) this.entries.delete(oldest);
  }
}

// The viewer's parts: named by the label of the field that sets the part's
// value, coloured with that value when it is a text.
// The labels of the template's value fields, by value key.
function valueLabels(template: ScadTemplate): Record<string, string> {
  const labels: Record<string, string> = {};
  for (const group of template.templateConfig?.groups ?? []) {
    for (const field of group.fields) if (field.path.startsWith(SCAD_VALUES_PREFIX)) labels[field.path.slice(SCAD_VALUES_PREFIX.length)] = field.label;
  }
  return labels;
}

export function viewerPartsOf(result: ScadMeshResult, template: ScadTemplate): ViewerPart[] {
  const labels = valueLabels(template);
  return result.parts.map((part) => {
    const value = Object.prototype.hasOwnProperty.call(template.scad.values, part.name) ? template.scad.values[part.name] : undefined;
    return {
      name: Object.prototype.hasOwnProperty.call(labels, part.name) ? labels[part.name] : part.name,
      color: isColourText(value) ? value : part.color,
      triangles: part.triangles,
    };
  });
}

interface Shown {
  key: string;
  result: ScadMeshResult;
}

export interface ScadEditorProps {
  template: ScadTemplate;
  onClose: () => void;
  // The design after every change, for the owner.
  onDocument?: (template: ScadTemplate) => void;
  // A template of another kind chosen in the editor's gallery.
  onOpenOther?: (document: Record<string, unknown>) => void | Promise<void>;
}

export function ScadEditor({ template, onClose, onDocument, onOpenOther }: ScadEditorProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const [doc, setDoc] = useState<ScadTemplate>(template);
  const [shown, setShown] = useState<Shown | null>(null);
  const [building, setBuilding] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [error, setError] = useState('');
  const [group, setGroup] = useState('');
  const [composing, setComposing] = useState(false);
  const [rebuilds, setRebuilds] = useState(0);
  const [galleryOpen, setGalleryOpen] = useState(false);
  const cache = useRef(new ScadResultCache());
  const buildAbort = useRef<AbortController | null>(null);
  const exportAbort = useRef<AbortController | null>(null);
  const layout = useRef<ViewerLayout | null>(null);
  const docRef = useRef(doc);
  docRef.current = doc;
  const galleryOpenNow = useRef(galleryOpen);
  galleryOpenNow.current = galleryOpen;

  useDialogFocus(dialog, () => {
    if (!galleryOpenNow.current) onClose();
  });

  const colourKeys = useMemo(() => colourKeysOf(doc.scad.defaultValues), [doc.scad.defaultValues]);
  const buildKey = useMemo(() => buildKeyOf(doc.scad.values, colourKeys), [doc.scad.values, colourKeys]);

  // Every change is checked, raises the revision and reaches the owner.
  const change = useCallback(
    (next: (current: ScadTemplate) => ScadTemplate) => {
      try {
        const current = docRef.current;
        const checked = checkScadTemplate({ ...next(current), revision: current.revision + 1 }, current.app);
        docRef.current = checked;
        setDoc(checked);
        setError('');
        onDocument?.(checked);
      } catch (failure) {
        setError(failureText(failure, SCAD_DOCUMENT_INVALID));
      }
    },
    [onDocument],
  );

  const setValues = useCallback((values: Record<string, ScadValue>) => change((current) => ({ ...current, scad: { ...current.scad, values } })), [change]);
  const history = useEditHistory(doc.id, doc.revision, doc.scad.values, setValues, 20, group);

  const onField = (path: string, value: unknown) => {
    setGroup(editGroupOf(document.activeElement));
    change((current) => setValue(current, path, value));
  };

  // A new build key (or "Dựng lại") aborts the running export and build,
  // then shows a kept result or builds after the delay.
  useEffect(() => {
    exportAbort.current?.abort();
    buildAbort.current?.abort();
    if (composing) return undefined;
    const kept = cache.current.get(buildKey);
    if (kept) {
      setShown({ key: buildKey, result: kept });
      setBuilding(false);
      return undefined;
    }
    const controller = new AbortController();
    buildAbort.current = controller;
    setBuilding(true);
    const timer = setTimeout(() => {
      buildScad(docRef.current, 'stl', controller.signal).then(
        (result) => {
          if (controller.signal.aborted) return;
          cache.current.set(buildKey, result);
          setShown({ key: buildKey, result });
          setError('');
          setBuilding(false);
        },
        (failure: unknown) => {
          if (controller.signal.aborted || isCancelled(failure)) return;
          setError(failureText(failure, 'Không dựng được mẫu.'));
          setBuilding(false);
        },
      );
    }, BUILD_DELAY_MS);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [buildKey, composing, rebuilds]);

  useEffect(
    () => () => {
      buildAbort.current?.abort();
      exportAbort.current?.abort();
    },
    [],
  );

  const parts = useMemo(() => (shown ? viewerPartsOf(shown.result, doc) : []), [shown, doc]);
  const exportable = !!shown && shown.key === buildKey && !building && !exporting;

  const runExport = async (format: 'stl' | '3mf') => {
    if (!shown) return;
    const revision = doc.revision;
    const controller = new AbortController();
    exportAbort.current = controller;
    setExporting(true);
    try {
      let bytes: Uint8Array;
      if (format === 'stl') bytes = shown.result.bytes;
      else if (shown.result.raw3mf) bytes = scadPrint3mf(shown.result.raw3mf, doc.scad.values, colourList(doc.scad.values, colourKeys), valueLabels(doc), doc.name);
      else bytes = (await buildScad(doc, '3mf', controller.signal)).bytes;
      if (docRef.current.revision !== revision) throw new Error(DESIGN_CHANGED);
      await saveWithLayout(bytes, `${doc.name}.${format}`, layout.current, format === 'stl' ? 'model/stl' : 'model/3mf');
      setError('');
    } catch (failure) {
      if (!isCancelled(failure)) setError(failureText(failure, 'Không xuất được file.'));
    } finally {
      if (exportAbort.current === controller) exportAbort.current = null;
      setExporting(false);
    }
  };

  const rebuild = () => {
    cache.current.delete(buildKey);
    setRebuilds((n) => n + 1);
  };

  // Another design brings another program: the kept results are of the
  // old one even where the values agree, so they go and it builds anew.
  const replaceDesign = (opened: ScadTemplate) => {
    docRef.current = opened;
    cache.current = new ScadResultCache();
    setDoc(opened);
    setShown(null);
    setError('');
    setRebuilds((n) => n + 1);
    onDocument?.(opened);
  };

  const openDesign = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    try {
      if (file.size > OPEN_LIMIT) throw new Error(FILE_TOO_LARGE);
      let parsed: unknown;
      try {
        parsed = JSON.parse(await file.text());
      } catch {
        throw new Error(SCAD_DOCUMENT_INVALID);
      }
      replaceDesign(checkScadTemplate(parsed, docRef.current.app));
    } catch (failure) {
      setError(failureText(failure, SCAD_DOCUMENT_INVALID));
    }
  };

  const saveDesign = async () => {
    try {
      await saveJsonFile(doc, `${doc.name}.kvtscad`);
    } catch (failure) {
      setError(failureText(failure, 'Không lưu được thiết kế.'));
    }
  };

  const chooseTemplate = async (document: Record<string, unknown>) => {
    if (document.renderer === 'scad') {
      replaceDesign(checkScadTemplate(document));
      return;
    }
    await onOpenOther?.(document);
    onClose();
  };

  const fields = doc.templateConfig?.groups.flatMap((g) => g.fields) ?? [];
  const { rong, cao, day } = shown?.result.measurements ?? { rong: 0, cao: 0, day: 0 };
  const busy = exporting;

  return (
    <>
    <div className="modal-backdrop scad-backdrop">
      <div
        ref={dialog}
        className="modal scad-editor"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        data-testid="scad-editor"
        data-revision={doc.revision}
        data-part-colours={parts.map((part) => part.color).join(' ')}
        aria-busy={building || exporting}
      >
        <div className="modal-header">
          <div>
            <h2 id={titleId}>{doc.name}</h2>
            <p>{SCAD_EDITOR_LINE}</p>
          </div>
          <button type="button" onClick={onClose}>
            Đóng
          </button>
        </div>
        <div className="scad-toolbar">
          <button type="button" onClick={() => setGalleryOpen(true)} disabled={busy}>
            Kho mẫu
          </button>
          <button type="button" onClick={() => fileInput.current?.click()} disabled={busy}>
            Mở thiết kế
          </button>
          <input ref={fileInput} type="file" accept=".kvtscad,.json" hidden aria-label="Mở thiết kế" onChange={(event) => void openDesign(event)} />
          <button type="button" onClick={() => void saveDesign()} disabled={busy}>
            Lưu thiết kế
          </button>
          <HistoryButtons history={history} busy={busy} />
          <ResetButton onReset={() => setValues(structuredClone(doc.scad.defaultValues))} disabled={busy || fields.length === 0} />
          <button type="button" onClick={rebuild} disabled={busy}>
            Dựng lại
          </button>
        </div>
        <div className="scad-body">
          <div className="scad-fields" onCompositionStart={() => setComposing(true)} onCompositionEnd={() => setComposing(false)}>
            {fields.length === 0 ? (
              <p>{FIXED_SHAPE}</p>
            ) : (
              doc.templateConfig!.groups.map((g) => (
                <fieldset key={g.label} className="scad-group">
                  <legend>{g.label}</legend>
                  <TemplateFields fields={g.fields} document={doc} onChange={onField} disabled={busy} />
                </fieldset>
              ))
            )}
          </div>
          <div className="scad-view">
            <ModelViewer parts={parts} loading={building} onPrintLayout={(next) => (layout.current = next)} />
            {shown && (
              <p className="scad-measure" data-testid="scad-measurements">
                {rong.toFixed(1)} × {cao.toFixed(1)} × {day.toFixed(1)} mm
              </p>
            )}
            <div className="scad-export">
              <button type="button" data-testid="scad-export-stl" disabled={!exportable} onClick={() => void runExport('stl')}>
                STL
              </button>
              <button type="button" data-testid="scad-export-3mf" disabled={!exportable} onClick={() => void runExport('3mf')}>
                3MF
              </button>
              <PrusaSlicerNote />
            </div>
          </div>
        </div>
        {error && (
          <p role="alert" className="scad-error" data-testid="scad-error">
            {error}
          </p>
        )}
      </div>
    </div>
    {galleryOpen && <TemplateGallery app={doc.app} capture={() => docRef.current} apply={chooseTemplate} close={() => setGalleryOpen(false)} />}
    </>
  );
}
