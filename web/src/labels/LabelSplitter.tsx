// The label splitter page: load a sheet picture, find its labels, draw each
// (optionally enlarged) into a PNG of its own and save them one by one or
// as one ZIP archive. Everything runs in the page.
import { useMemo, useState } from 'react';
import { zipSync } from 'fflate';
import { TemplateGalleryButton } from '../gallery/TemplateGallery';
import { base64Bytes, bytesBase64 } from '../maker/base64';
import { errorText, saveFile } from '../native/bridge';
import { FileButton, NumberBox } from '../studio/inputs';
import { useEditHistory } from '../template/editHistory';
import { HistoryButtons } from '../template/TemplateFields';
import { coversWholeSheet, DEFAULT_LABEL_OPTIONS, findLabels, labelFileName, labelPrefix, MAX_PICTURE_PIXELS, type LabelOptions } from './findLabels';

export interface LabelResult {
  bytes: Uint8Array;
  url: string;
  name: string;
}

const MAX_FILE_BYTES = 31_457_280;
const MAX_LABELS = 500;
const MAX_OUTPUT_PIXELS = 32_000_000;
const FALLBACK_TEXT = 'Không xử lý được tệp';

type ShownOption = Exclude<keyof LabelOptions, 'backgroundTolerance'>;
const OPTION_FIELDS: readonly { key: ShownOption; label: string; max: number }[] = [
  { key: 'alpha', label: 'Độ trong suốt tối thiểu', max: 255 },
  { key: 'padding', label: 'Viền chừa (px)', max: 500 },
  { key: 'join', label: 'Gộp chi tiết rời (px)', max: 500 },
  { key: 'minPixels', label: 'Lọc mảnh vụn (pixel)', max: 500 },
  { key: 'anchorPixels', label: 'Cỡ nhãn chính (pixel)', max: 500 },
];
const SCALES = [1, 2, 4] as const;

interface SplitterState {
  source: HTMLCanvasElement | null;
  results: LabelResult[];
  prefix: string;
  options: LabelOptions;
  scale: number;
  solid: boolean;
}

// A template holds the sheet as its RGBA bytes in Base64.
export interface TemplatePicture {
  width: number;
  height: number;
  rgba: string;
}

export function pictureOfPixels(pixels: { width: number; height: number; data: Uint8ClampedArray }): TemplatePicture {
  return { width: pixels.width, height: pixels.height, rgba: bytesBase64(new Uint8Array(pixels.data.buffer, pixels.data.byteOffset, pixels.data.byteLength)) };
}

function canvasOfPicture(picture: TemplatePicture): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = picture.width;
  canvas.height = picture.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error(FALLBACK_TEXT);
  context.putImageData(new ImageData(new Uint8ClampedArray(base64Bytes(picture.rgba)), picture.width, picture.height), 0, 0);
  return canvas;
}

function captureTemplate(state: SplitterState): Record<string, unknown> {
  const source = state.source;
  const context = source?.getContext('2d');
  const picture = source && context ? { source: pictureOfPixels(context.getImageData(0, 0, source.width, source.height)) } : {};
  return { ...picture, prefix: state.prefix, o: state.options, scale: state.scale, solid: state.solid };
}

// The state a checked template opens as: its members over the defaults,
// without results.
function stateOfTemplate(t: Record<string, unknown>): SplitterState {
  return {
    source: t.source ? canvasOfPicture(t.source as TemplatePicture) : null,
    results: [],
    prefix: typeof t.prefix === 'string' ? t.prefix : 'nhan',
    options: { ...DEFAULT_LABEL_OPTIONS, ...(t.o as Partial<LabelOptions> | undefined) },
    scale: typeof t.scale === 'number' ? t.scale : 2,
    solid: t.solid === true,
  };
}

export const NOT_A_PICTURE = 'Tệp này không phải ảnh PNG, WebP hoặc JPEG.';
export const PICTURE_UNREADABLE = 'Không đọc được ảnh tấm nhãn.';
// An opaque sheet splits into itself: the labels sit on a plain background
// that only the corner-colour switch removes.
export const WHOLE_SHEET_HINT =
  'Cả tấm được tách thành một nhãn vì nền ảnh không trong suốt. Nếu nhãn nằm trên nền trơn, hãy bật “Bỏ nền trơn theo màu góc ảnh” rồi bấm “Tách nhãn” lại.';
const PICTURE_TYPES = ['image/png', 'image/webp', 'image/jpeg'];

// Whether a chosen file is one of the pictures the tool reads, by its type
// or, when the system gives none, by its name.
export function isSheetPicture(file: { name: string; type: string }): boolean {
  if (file.type) return PICTURE_TYPES.includes(file.type);
  return /\.(png|webp|jpe?g)$/i.test(file.name);
}

async function decodePicture(file: File): Promise<HTMLCanvasElement> {
  if (!isSheetPicture(file)) throw new Error(NOT_A_PICTURE);
  if (file.size > MAX_FILE_BYTES) throw new Error('Ảnh vượt 30 MB');
  const bitmap = await Promise.resolve()
    .then(() => createImageBitmap(file))
    .catch(() => {
      throw new Error(PICTURE_UNREADABLE);
    });
  try {
    if (bitmap.width * bitmap.height > MAX_PICTURE_PIXELS) throw new Error('Ảnh vượt 16 triệu pixel');
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d')?.drawImage(bitmap, 0, 0);
    return canvas;
  } finally {
    bitmap.close();
  }
}

function pngOf(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => {
      if (!blob) reject(new Error('Không tạo được PNG'));
      else blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), reject);
    }, 'image/png'),
  );
}

async function split(state: SplitterState): Promise<{ results: LabelResult[]; wholeSheet: boolean }> {
  const source = state.source!;
  const context = source.getContext('2d');
  if (!context) throw new Error(FALLBACK_TEXT);
  const pixels = context.getImageData(0, 0, source.width, source.height);
  const options = { ...state.options, backgroundTolerance: state.solid ? 30 : 0 };
  const found = findLabels({ width: pixels.width, height: pixels.height, data: pixels.data }, options);
  if (found.length > MAX_LABELS) throw new Error('Quá 500 nhãn, hãy tăng bộ lọc');
  const results: LabelResult[] = [];
  let total = 0;
  for (const [index, box] of found.entries()) {
    total += box.width * box.height * state.scale * state.scale;
    if (total > MAX_OUTPUT_PIXELS) throw new Error('Tổng ảnh xuất quá lớn. Hãy chọn 1× hoặc giảm số nhãn.');
    const canvas = document.createElement('canvas');
    canvas.width = box.width * state.scale;
    canvas.height = box.height * state.scale;
    canvas.getContext('2d')?.drawImage(source, box.x, box.y, box.width, box.height, 0, 0, canvas.width, canvas.height);
    const bytes = await pngOf(canvas);
    results.push({ bytes, url: canvas.toDataURL('image/png'), name: labelFileName(state.prefix, index + 1) });
  }
  return { results, wholeSheet: coversWholeSheet(found, source.width, source.height) };
}

export function LabelSplitter({ active }: { active: boolean }) {
  const [state, setState] = useState<SplitterState>({
    source: null,
    results: [],
    prefix: 'nhan',
    options: { ...DEFAULT_LABEL_OPTIONS },
    scale: 2,
    solid: false,
  });
  const [revision, setRevision] = useState(0);
  const [busy, setBusy] = useState(false);
  // The form's message line; each message is a new alert, so a file refused
  // twice is said twice.
  const [said, setSaid] = useState({ text: '', count: 0 });
  const message = said.text;
  const setMessage = (text: string) => setSaid((old) => ({ text, count: old.count + 1 }));
  // The last split gave the whole sheet as one label.
  const [wholeSheet, setWholeSheet] = useState(false);
  const change = (update: (s: SplitterState) => SplitterState) => {
    setState(update);
    setRevision((r) => r + 1);
  };
  const history = useEditHistory<SplitterState>('labels', revision, state, (value) => {
    setState(value);
    setMessage('');
  });
  const sourceUrl = useMemo(() => state.source?.toDataURL('image/png') ?? '', [state.source]);

  // A file that cannot be the sheet is said in the form's message line,
  // every time it is chosen; the loaded sheet stays.
  const load = async (file: File) => {
    try {
      const source = await decodePicture(file);
      change((s) => ({ ...s, source, prefix: labelPrefix(file.name), results: [] }));
      setMessage('');
      setWholeSheet(false);
    } catch (failure) {
      setMessage(errorText(failure, FALLBACK_TEXT));
    }
  };

  const run = async () => {
    if (!state.source) return;
    setBusy(true);
    try {
      const done = await split(state);
      change((s) => ({ ...s, results: done.results }));
      setWholeSheet(done.wholeSheet);
      setMessage('');
    } catch (failure) {
      setMessage(errorText(failure, FALLBACK_TEXT));
    } finally {
      setBusy(false);
    }
  };

  const save = async (bytes: Uint8Array, name: string, type: string) => {
    try {
      await saveFile(bytes, name, type);
    } catch (failure) {
      setMessage(errorText(failure, FALLBACK_TEXT));
    }
  };

  const saveZip = () =>
    save(zipSync(Object.fromEntries(state.results.map((r) => [r.name, r.bytes]))), `${state.prefix}-nhan.zip`, 'application/zip');

  return (
    <section className="tools-page label-splitter" data-active={active} data-tool="labels">
      <p className="eyebrow">CÔNG CỤ SẢN XUẤT</p>
      <h2>Tách nhãn PNG</h2>
      <div className="quote-undo">
        <HistoryButtons history={history} busy={busy} />
        <TemplateGalleryButton
          app="labels"
          busy={busy}
          capture={() => captureTemplate(state)}
          apply={(t) => {
            const next = stateOfTemplate(t);
            change(() => next);
            setMessage('');
          }}
        />
      </div>
      <form className="quote-form" aria-labelledby="labels-form-title" onSubmit={(event) => event.preventDefault()}>
        <h3 id="labels-form-title">Tấm nhãn nguồn</h3>
        <FileButton label="Ảnh tấm nhãn" accept="image/png,image/webp,image/jpeg" testId="labels-sheet" onFile={load} />
        {sourceUrl ? <img className="label-source" src={sourceUrl} alt="Tấm nhãn đã tải" /> : null}
        {OPTION_FIELDS.map(({ key, label, max }) => (
          <label key={key} className="quote-field">
            <span>{label}</span>
            <NumberBox
              min={key === 'alpha' ? 1 : 0}
              max={max}
              value={state.options[key]}
              onChange={(value) => change((s) => ({ ...s, options: { ...s.options, [key]: value } }))}
            />
          </label>
        ))}
        <label className="quote-field">
          <span>Độ phân giải xuất</span>
          <select value={state.scale} onChange={(event) => change((s) => ({ ...s, scale: Number(event.target.value) }))}>
            {SCALES.map((scale) => (
              <option key={scale} value={scale}>{`${scale}×`}</option>
            ))}
          </select>
        </label>
        <label className="quote-check">
          <input type="checkbox" checked={state.solid} onChange={(event) => change((s) => ({ ...s, solid: event.target.checked }))} />
          Bỏ nền trơn theo màu góc ảnh
        </label>
        <div className="quote-actions">
          <button type="button" onClick={run} disabled={!state.source || busy}>
            {busy ? 'Đang tách…' : 'Tách nhãn'}
          </button>
          <button type="button" onClick={saveZip} disabled={state.results.length === 0}>
            Tải tất cả ZIP
          </button>
        </div>
        {message ? (
          <p key={said.count} role="alert" data-testid="labels-message">
            {message}
          </p>
        ) : null}
      </form>
      <section aria-labelledby="labels-result-title">
        <h3 id="labels-result-title">{`${state.results.length} nhãn đã tách`}</h3>
        {wholeSheet && !state.solid && state.results.length === 1 ? (
          <p className="labels-hint" data-testid="labels-hint">
            {WHOLE_SHEET_HINT}
          </p>
        ) : null}
        <div className="label-results">
          {state.results.map((result) => (
            <button key={result.name} type="button" onClick={() => save(result.bytes, result.name, 'image/png')} title={result.name}>
              <img src={result.url} alt={result.name} />
            </button>
          ))}
        </div>
      </section>
    </section>
  );
}
