// "Chuyển 3MF sang U1": opens a multi-colour project, lets the user map each
// of the four heads to a source filament and saves the converted project.
// Everything happens on the package in memory; a failed conversion, and a
// file that fails to open, save nothing and keep the opened project and
// options for another try.
import { useState } from 'react';
import { TemplateGalleryButton } from '../gallery/TemplateGallery';
import { useEditHistory } from '../template/editHistory';
import { saveFile } from '../native/bridge';
import { HistoryButtons } from '../template/TemplateFields';
import { FileButton, NumberBox } from '../studio/inputs';
import { U1_FILE_INVALID } from '../gallery/templateDocument';
import { PrusaSlicerNote } from './PrusaSlicerNote';
import { checkU1Options, checkU1Template, convertToU1, DEFAULT_U1_OPTIONS, filamentCount, headsOn, openCheckedProject, U1_PRINTER, type U1Options, type U1Support } from './u1Convert';

const SUPPORTS: [U1Support, string][] = [
  ['auto', 'Giữ kiểu nguồn'],
  ['off', 'Tắt'],
  ['normal', 'Thường'],
  ['tree', 'Cây'],
];
const MODEL_TYPE = 'application/vnd.ms-package.3dmanufacturing-3dmodel+xml';

function messageOf(failure: unknown): string {
  return failure instanceof Error && failure.message ? failure.message : 'Không xử lý được tệp';
}

export function outputName(filename: string): string {
  return `${filename.replace(/\.3mf$/i, '')}-U1.3mf`;
}

// The tool document the edit history keeps.
export interface U1Document {
  source: Uint8Array | null;
  filename: string;
  count: number;
  o: U1Options;
}

// The tool document a checked template opens as. Its project must pass the
// same checks as an opened file; the filament count is the project's own.
export function documentOfTemplate(t: Record<string, unknown>): U1Document {
  if (t.source === undefined) {
    const o = { ...DEFAULT_U1_OPTIONS, ...(t.o as Partial<U1Options> | undefined) };
    checkU1Options(o);
    return { source: null, filename: '', count: 1, o };
  }
  const checked = checkU1Template({ ...t, o: t.o ?? DEFAULT_U1_OPTIONS });
  let count: number;
  try {
    count = filamentCount(openCheckedProject(checked.source).config);
  } catch {
    throw new Error(U1_FILE_INVALID);
  }
  return { ...checked, count };
}

export function U1Converter() {
  const [doc, setDoc] = useState<U1Document>({ source: null, filename: '', count: 1, o: DEFAULT_U1_OPTIONS });
  const [revision, setRevision] = useState(0);
  const [log, setLog] = useState<string[]>([]);
  const [alert, setAlert] = useState('');
  const [busy, setBusy] = useState(false);
  const options = doc.o;
  const source = doc.source ? { bytes: doc.source, filename: doc.filename, count: doc.count } : null;
  // One history step per change of the tool document.
  const change = (next: (d: U1Document) => U1Document) => {
    setDoc(next);
    setRevision((r) => r + 1);
  };
  const set = (patch: Partial<U1Options>) => change((d) => ({ ...d, o: { ...d.o, ...patch } }));
  const history = useEditHistory<U1Document>('u1', revision, doc, (restored) => {
    setDoc(restored);
    setLog([]);
    setAlert('');
  });

  const openProject = async (file: File | undefined) => {
    if (!file) return;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const count = filamentCount(openCheckedProject(bytes).config);
      change((d) => ({ source: bytes, filename: file.name, count, o: { ...d.o, slots: headsOn(count) } }));
      setLog([]);
      setAlert('');
    } catch (failure) {
      // The alert names what failed; the project shown stays the one open.
      setAlert(messageOf(failure));
    }
  };

  const openProfile = async (file: File | undefined) => {
    if (!file) return;
    try {
      const parsed: unknown = JSON.parse(await file.text());
      if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) throw new Error('not an object');
      set({ profile: parsed as Record<string, unknown> });
      setAlert('');
    } catch {
      setAlert('Profile không hợp lệ');
    }
  };

  const convert = async () => {
    if (!source) return;
    setBusy(true);
    try {
      const result = convertToU1(source.bytes, options);
      // What the conversion did shows even when the save dialog is then
      // closed without saving.
      setLog(result.log);
      setAlert('');
      await saveFile(result.bytes, outputName(source.filename), MODEL_TYPE, { printer: U1_PRINTER });
    } catch (failure) {
      setAlert(messageOf(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="u1-converter">
      <h3>Bambu Studio → Snapmaker U1</h3>
      <div className="quote-undo">
        <HistoryButtons history={history} busy={busy} />
        <TemplateGalleryButton
          app="u1"
          busy={busy}
          capture={() => (doc.source ? doc : { filename: doc.filename, count: doc.count, o: doc.o })}
          apply={(t) => {
            const next = documentOfTemplate(t);
            change(() => next);
            setLog([]);
            setAlert('');
          }}
        />
      </div>
      {/* One control a row, as in the other production tools. */}
      <form className="quote-form u1-form" onSubmit={(event) => event.preventDefault()}>
        <FileButton label="Project Bambu 3MF" accept=".3mf" onFile={(file) => void openProject(file)} />
        {source && <p>{`${source.filename} · ${source.count} filament`}</p>}
        <fieldset className="quote-form">
          <legend>Bốn đầu in U1</legend>
          {options.slots.map((slot, head) => (
            <label key={head} className="quote-field">
              <span>{`Đầu ${head + 1} → filament nguồn`}</span>
              <select
                value={slot}
                onChange={(e) => set({ slots: options.slots.map((s, i) => (i === head ? Number(e.target.value) : s)) })}
              >
                {Array.from({ length: source?.count ?? 1 }, (_, i) => (
                  <option key={i} value={i}>
                    {`Filament ${i + 1}`}
                  </option>
                ))}
              </select>
            </label>
          ))}
        </fieldset>
        <FileButton label="Profile U1 chuẩn (.json, tùy chọn)" accept=".json" onFile={(file) => void openProfile(file)} />
        <label className="quote-field">
          <span>Chiều cao lớp (mm)</span>
          <NumberBox min={0.05} max={0.4} step={0.01} value={options.layerHeight} onChange={(layerHeight) => set({ layerHeight })} />
        </label>
        <label className="quote-field">
          <span>Support</span>
          <select value={options.support} onChange={(e) => set({ support: e.target.value as U1Support })}>
            {SUPPORTS.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <label className="quote-check">
          <input type="checkbox" checked={options.carrySettings} onChange={(e) => set({ carrySettings: e.target.checked })} />
          Giữ thông số vật liệu gốc
        </label>
        <label className="quote-check">
          <input type="checkbox" checked={options.recenter} onChange={(e) => set({ recenter: e.target.checked })} />
          Căn giữa bàn U1 270 × 270 mm
        </label>
        <label className="quote-check">
          <input type="checkbox" checked={options.stripGcode} onChange={(e) => set({ stripGcode: e.target.checked })} />
          Gỡ G-code Bambu đã slice
        </label>
        <div className="quote-actions">
          <button type="button" className="primary" disabled={!source || busy} onClick={() => void convert()}>
            Chuyển đổi và tải 3MF U1
          </button>
        </div>
        <p>
          <PrusaSlicerNote />
        </p>
        {alert ? <p role="alert">{alert}</p> : null}
      </form>
      {log.length > 0 && (
        <section>
          <h4>Kết quả chuyển đổi</h4>
          <ul>
            {log.map((line, i) => (
              <li key={i}>{line}</li>
            ))}
          </ul>
          <p>Giữ dữ liệu mesh, đổi mapping máy/vật liệu, dịch tâm bàn in và loại G-code máy Bambu.</p>
          <p>Chưa kiểm chứng bằng Snapmaker Orca trên host này. Nhập profile chuẩn để giữ đầy đủ thông số máy; mở và slice lại trước khi in.</p>
        </section>
      )}
    </div>
  );
}
