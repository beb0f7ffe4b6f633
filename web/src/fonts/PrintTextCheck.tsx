// The panel "Kiểm tra chữ để in" of the studios with text: warnings about
// the settings for a nozzle size, the glyph check of the main text against
// the chosen font, and one-click fixes that hand new parameters back.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../native/bridge';
import { NumberBox } from '../studio/inputs';
import { findMissingGlyphs } from './glyphCoverage';
import {
  CHECK_NOTE,
  DEFAULT_NOZZLE,
  NO_WARNINGS_TEXT,
  checkNozzle,
  decodeFontData,
  glyphResultText,
  printWarnings,
  strengthen,
  withVietnameseFont,
  type CheckedParameters,
  type PrintWarning,
} from './printCheck';

export const DEFAULT_FONT_URL = './fonts/BeVietnamProBold.ttf';

export interface PrintTextCheckProps<T extends CheckedParameters> {
  parameters: T;
  onApply: (next: T) => void;
  onSmooth?: () => void;
  smoothLabel?: string;
}

interface Result {
  warnings: PrintWarning[];
  glyphs: string;
  missing: boolean;
}

// The font bytes the glyph check reads, or null when the page has none.
async function fontBytes(p: CheckedParameters): Promise<Uint8Array | null> {
  if (typeof p.fontData === 'string' && p.fontData !== '') return decodeFontData(p.fontData);
  if (p.font !== 'BeVietnamProBold') return null;
  try {
    const reply = await fetch(DEFAULT_FONT_URL);
    if (!reply.ok) throw new Error('not found');
    return new Uint8Array(await reply.arrayBuffer());
  } catch {
    throw new Error('Chưa đọc được font.');
  }
}

function mainText(p: CheckedParameters): string {
  for (const key of ['chu', 's', 'text']) if (typeof p[key] === 'string') return p[key] as string;
  return '';
}

export function PrintTextCheck<T extends CheckedParameters>({ parameters, onApply, onSmooth, smoothLabel = 'Làm mịn đường viền' }: PrintTextCheckProps<T>) {
  const [nozzle, setNozzle] = useState(DEFAULT_NOZZLE);
  const [result, setResult] = useState<Result | null>(null);
  const [failure, setFailure] = useState('');
  const [running, setRunning] = useState(false);
  const run = useRef(0);

  // Any change of the settings makes earlier results stale.
  useEffect(() => {
    run.current += 1;
    setResult(null);
    setFailure('');
    setRunning(false);
  }, [parameters]);

  const check = async () => {
    const ticket = ++run.current;
    setRunning(true);
    setFailure('');
    try {
      const warnings = printWarnings(parameters, nozzle);
      setResult({ warnings, glyphs: '', missing: false });
      const bytes = await fontBytes(parameters);
      if (ticket !== run.current) return;
      if (!bytes) {
        setResult({ warnings, glyphs: 'Chưa kiểm tra glyph của font này. Bộ dựng sẽ kiểm tra khi dựng.', missing: false });
      } else {
        const missing = findMissingGlyphs(bytes, mainText(parameters));
        setResult({ warnings, glyphs: glyphResultText(missing), missing: missing.length > 0 });
      }
    } catch (problem) {
      if (ticket === run.current) setFailure(errorText(problem));
    } finally {
      if (ticket === run.current) setRunning(false);
    }
  };

  const apply = () => {
    try {
      checkNozzle(nozzle);
      onApply(strengthen(parameters, nozzle));
      setResult(null);
    } catch (problem) {
      setFailure(errorText(problem));
    }
  };

  return (
    <div className="print-text-check" data-maker-section="print">
      <h4>Kiểm tra chữ để in</h4>
      <label>
        Đầu phun (mm)
        {/* Taken as typed: the check names a nozzle outside its range. */}
        <NumberBox min={0.1} max={1.2} step={0.05} unchecked value={nozzle} onChange={setNozzle} />
      </label>
      <div className="print-text-check-actions">
        <button type="button" onClick={() => void check()} disabled={running}>
          {running ? 'Đang kiểm tra…' : 'Kiểm tra chữ'}
        </button>
        <button type="button" onClick={apply}>
          Chuẩn hóa & tăng độ chắc
        </button>
        {onSmooth ? (
          <button type="button" onClick={onSmooth}>
            {smoothLabel}
          </button>
        ) : null}
      </div>
      {failure ? <p role="alert">{failure}</p> : null}
      {result ? (
        <div className="print-text-check-result" data-testid="print-check-result">
          {result.warnings.length === 0 ? (
            <p>{NO_WARNINGS_TEXT}</p>
          ) : (
            <ul>
              {result.warnings.map((warning) => (
                <li key={warning.code} data-code={warning.code}>
                  {warning.message}
                </li>
              ))}
            </ul>
          )}
          {result.glyphs ? <p>{result.glyphs}</p> : null}
          {result.missing ? (
            <button type="button" onClick={() => onApply(withVietnameseFont(parameters))}>
              Đổi sang Be Vietnam Pro hỗ trợ tiếng Việt
            </button>
          ) : null}
        </div>
      ) : null}
      <p className="print-text-check-note">{CHECK_NOTE}</p>
    </div>
  );
}
