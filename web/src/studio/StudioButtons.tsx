// What every studio page shows alike: "Quay lại" and "Tiến tới" over the
// core's edit history, the export row (STL, 3MF, and SVG when the build
// offers it, each button named "<studio>-export-<format>"; the PrusaSlicer
// note beside the 3MF) with the running export's step, the font
// message's "Dùng Be Vietnam Pro" or "Bỏ ký tự không in được", the note
// on a model left from an earlier build, and the page's data attributes
// that tell its revision, built revision and part count.
import type { StudioJob } from '../native/builders';
import { PrusaSlicerNote } from '../print/PrusaSlicerNote';
import { GLYPH_FIX_TEXT, UNPRINTABLE_FIX_TEXT } from './studioCore';

export type ExportFormat = 'stl' | '3mf' | 'svg';

// One pair of history buttons serves every page.
export { HistoryButtons, ResetButton } from '../template/TemplateFields';

export interface ExportButtonsProps {
  studio: string;
  job: StudioJob | null;
  // Whether a format can be exported now (the core's `exportable`, and
  // whatever else a studio asks of one format).
  enabled: (format: ExportFormat) => boolean;
  onExport: (format: ExportFormat) => void;
  // Formats the studio never offers for the shown design.
  without?: readonly ExportFormat[];
}

export function ExportButtons({ studio, job, enabled, onExport, without = [] }: ExportButtonsProps) {
  const offered = (['stl', '3mf', 'svg'] as const).filter((format) => (format !== 'svg' || job?.formats.includes('svg')) && !without.includes(format));
  return (
    <>
      {offered.map((format) => (
        <button key={format} type="button" data-testid={`${studio}-export-${format}`} disabled={!enabled(format)} onClick={() => onExport(format)}>
          {format.toUpperCase()}
        </button>
      ))}
      {offered.includes('3mf') && <PrusaSlicerNote />}
    </>
  );
}

// The running export's step ("Đang tạo file 3MF…"): a file can take seconds.
export function ExportStep({ studio, step }: { studio: string; step: string | null }) {
  return step ? (
    <span className="maker-export-step" role="status" data-testid={`${studio}-export-step`}>
      {step}
    </span>
  ) : null;
}

// Shown while the font message is: the action it names.
export function GlyphFixButton({ glyph, onUse }: { glyph: string | null; onUse: () => void }) {
  return glyph ? (
    <button type="button" onClick={onUse}>
      {GLYPH_FIX_TEXT}
    </button>
  ) : null;
}

// Shown while characters no offered font prints are named: removes them.
export function UnprintableFixButton({ glyphs, onRemove }: { glyphs?: readonly string[]; onRemove: (glyphs: readonly string[]) => void }) {
  return glyphs && glyphs.length > 0 ? (
    <button type="button" onClick={() => onRemove(glyphs)}>
      {UNPRINTABLE_FIX_TEXT}
    </button>
  ) : null;
}

// The last good model stays in view while a build fails; this says that it
// is not the design as it is now.
export function StaleModelNote({ studio, shown }: { studio: string; shown: boolean }) {
  return shown ? (
    <p className="maker-model-stale" role="status" data-testid={`${studio}-model-stale`}>
      Mô hình đang xem là bản dựng trước, chưa theo thay đổi mới vì lần dựng này lỗi.
    </p>
  ) : null;
}

export function studioData(studio: string, active: boolean, core: { doc: { revision: number }; builtRevision: number; parts: readonly unknown[] }) {
  return {
    'data-studio': studio,
    'data-active': active,
    'data-revision': core.doc.revision,
    'data-built-revision': core.builtRevision,
    'data-part-count': core.parts.length,
  };
}
