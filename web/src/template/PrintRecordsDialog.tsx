// "Hồ sơ in thử" of one template card: the records published with the
// template pack (read only) and the user's own, which the user adds after a
// print, exports and imports. The stored list changes only after it passed
// its check; every failure is shown in the dialog's alert line.
import { useId, useRef, useState, type FormEvent } from 'react';
import { createRoot } from 'react-dom/client';
import { useDialogFocus } from '../frame/dialogFocus';
import { saveJsonFile } from '../native/bridge';
import { FileButton, NumberBox } from '../studio/inputs';
import {
  EXPORT_FILE_NAME,
  MAX_IMPORT_BYTES,
  MAX_PHOTO_BYTES,
  mergeImported,
  parseImport,
  PHOTO_TOO_LARGE_TEXT,
  PHOTO_UNREADABLE_TEXT,
  profileSummary,
  readStoredProfiles,
  resetDamagedProfiles,
  RESULT_LABELS,
  writeStoredProfiles,
  type PrintProfile,
  type PrintResult,
} from './printProfiles';

export interface PrintRecordsDialogProps {
  templateId: string;
  templateName: string;
  published: PrintProfile[];
  onClose: () => void;
}

const DAMAGED_NOTE = 'Danh sách hồ sơ trên máy bị hỏng. Bắt đầu danh sách mới để lưu và nhập hồ sơ; danh sách hỏng được cất riêng, không bị xóa.';
const NOTE = 'Kết quả do bạn ghi nhận, lưu trên máy này. Chỉ chọn “Đã in đạt” sau khi kiểm tra sản phẩm thật.';

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('read')));
    reader.onerror = () => reject(reader.error ?? new Error('read'));
    reader.readAsDataURL(file);
  });
}

function RecordItem({ record, own }: { record: PrintProfile; own: boolean }) {
  const date = new Date(record.date);
  return (
    <li className="print-record" data-testid="print-record">
      <strong>{RESULT_LABELS[record.result]}</strong>
      <p>{profileSummary(record)}</p>
      {own && <p>{date.toLocaleString('vi-VN')}</p>}
      {record.notes !== '' && <p>{record.notes}</p>}
      {record.photo && <img src={record.photo} alt={`Ảnh lần in trên ${record.printer}`} className="print-record-photo" />}
    </li>
  );
}

export function PrintRecordsDialog({ templateId, templateName, published, onClose }: PrintRecordsDialogProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  useDialogFocus(dialog, onClose);
  const [opening, setOpening] = useState(() => readStoredProfiles());
  const [stored, setStored] = useState<PrintProfile[]>(opening.ok ? opening.value : []);
  const [alert, setAlert] = useState<string>(opening.ok ? '' : opening.error);
  const [printer, setPrinter] = useState('');
  const [material, setMaterial] = useState('PLA');
  // The numbers are kept as typed, in their limits or not: the record's own
  // check refuses one it cannot store, with its message.
  const [nozzle, setNozzle] = useState(0.4);
  const [layer, setLayer] = useState(0.2);
  const [clearance, setClearance] = useState(0.3);
  const [result, setResult] = useState<PrintResult>('pending');
  const [notes, setNotes] = useState('');
  const [photo, setPhoto] = useState<string | undefined>(undefined);
  const own = stored.filter((r) => r.templateId === templateId);
  // A stored list that cannot be read is left alone: writing over it would
  // throw away the user's earlier records.
  const blocked = () => {
    if (opening.ok) return false;
    setAlert(opening.error);
    return true;
  };
  // "Bắt đầu danh sách mới": the damaged list is put aside, not deleted.
  const resetDamaged = () => {
    const reset = resetDamagedProfiles();
    if (!reset.ok) {
      setAlert(reset.error);
      return;
    }
    setOpening(reset);
    setStored(reset.value);
    setAlert('');
  };

  const choosePhoto = async (file: File | undefined) => {
    if (!file) {
      setPhoto(undefined);
      return;
    }
    if (file.size > MAX_PHOTO_BYTES) {
      setAlert(PHOTO_TOO_LARGE_TEXT);
      return;
    }
    try {
      setPhoto(await readAsDataUrl(file));
      setAlert('');
    } catch {
      setAlert(PHOTO_UNREADABLE_TEXT);
    }
  };

  const save = (event: FormEvent) => {
    event.preventDefault();
    if (blocked()) return;
    const record: Record<string, unknown> = {
      id: crypto.randomUUID(),
      templateId,
      printer: printer.trim(),
      material: material.trim(),
      nozzle,
      layer,
      clearance,
      result,
      notes,
    };
    if (photo !== undefined) record.photo = photo;
    record.date = new Date().toISOString();
    const written = writeStoredProfiles([...stored, record]);
    if (!written.ok) {
      setAlert(written.error);
      return;
    }
    setStored(written.value);
    setAlert('');
    setNotes('');
    setPhoto(undefined);
  };

  const exportOwn = async () => {
    try {
      await saveJsonFile(own, EXPORT_FILE_NAME);
    } catch (failure) {
      setAlert(failure instanceof Error && failure.message ? failure.message : 'Không lưu được tệp.');
    }
  };

  const importFile = async (file: File | undefined) => {
    if (!file || blocked()) return;
    let source = '';
    if (file.size <= MAX_IMPORT_BYTES) {
      try {
        source = await file.text();
      } catch {
        setAlert('Không đọc được tệp hồ sơ.');
        return;
      }
    }
    const imported = parseImport(source, file.size, templateId);
    if (!imported.ok) {
      setAlert(imported.error);
      return;
    }
    const written = writeStoredProfiles(mergeImported(stored, imported.value));
    if (!written.ok) {
      setAlert(written.error);
      return;
    }
    setStored(written.value);
    setAlert('');
  };

  return (
    <div className="modal-backdrop">
      <div ref={dialog} className="modal print-records" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} data-testid="print-records-dialog">
        <h2 id={titleId}>Hồ sơ in thử · {templateName}</h2>
        <p className="print-records-note">{NOTE}</p>
        <p role="alert" className="print-records-alert">
          {alert}
        </p>
        {!opening.ok && (
          <p className="print-records-damaged">
            {DAMAGED_NOTE}{' '}
            <button type="button" onClick={resetDamaged}>
              Bắt đầu danh sách mới
            </button>
          </p>
        )}
        <form onSubmit={save} className="print-records-form">
          <label>
            Máy in
            <input required maxLength={100} value={printer} onChange={(e) => setPrinter(e.target.value)} />
          </label>
          <label>
            Vật liệu
            <input required maxLength={100} value={material} onChange={(e) => setMaterial(e.target.value)} />
          </label>
          <label>
            Đầu phun (mm)
            <NumberBox min={0.1} max={2} step={0.05} unchecked value={nozzle} onChange={setNozzle} />
          </label>
          <label>
            Chiều cao lớp (mm)
            <NumberBox min={0.04} max={nozzle || 2} step={0.01} unchecked value={layer} onChange={setLayer} />
          </label>
          <label>
            Khe hở lắp ghép đã dùng (mm)
            <NumberBox min={0} max={3} step={0.05} unchecked value={clearance} onChange={setClearance} />
          </label>
          <label>
            Kết quả
            <select value={result} onChange={(e) => setResult(e.target.value as PrintResult)}>
              {(['pending', 'passed', 'failed'] as const).map((key) => (
                <option key={key} value={key}>
                  {RESULT_LABELS[key]}
                </option>
              ))}
            </select>
          </label>
          <label>
            Ghi chú / cấu hình đã thử
            <textarea maxLength={1000} value={notes} onChange={(e) => setNotes(e.target.value)} />
          </label>
          <FileButton label="Ảnh sản phẩm thật" accept="image/png,image/jpeg,image/webp" onFile={(file) => void choosePhoto(file)} />
          {/* The file button names no file, so the chosen photo shows itself. */}
          {photo && <img src={photo} alt="Ảnh sản phẩm đã chọn" className="print-record-photo" />}
          <button type="submit" className="primary">
            Lưu lần in thử
          </button>
        </form>
        {published.length > 0 && (
          <section>
            <h3>Hồ sơ từ nhà cung cấp mẫu</h3>
            <p>Kết quả do nhà cung cấp ghi nhận.</p>
            <ul>
              {published.map((r) => (
                <RecordItem key={r.id} record={r} own={false} />
              ))}
            </ul>
          </section>
        )}
        <section>
          <h3>Lần in của bạn</h3>
          <ul>
            {own.map((r) => (
              <RecordItem key={r.id} record={r} own />
            ))}
          </ul>
        </section>
        <div className="print-records-actions">
          <button type="button" disabled={own.length === 0} onClick={() => void exportOwn()}>
            Xuất hồ sơ
          </button>
          <FileButton label="Nhập hồ sơ" accept=".json" onFile={(file) => void importFile(file)} />
          <button type="button" onClick={onClose}>
            Đóng
          </button>
        </div>
      </div>
    </div>
  );
}

// Shows the records of one template; the dialog is removed when closed.
export function openPrintRecordsDialog(templateId: string, templateName: string, published: PrintProfile[] = []): Promise<void> {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  return new Promise((resolve) => {
    const close = () => {
      root.unmount();
      host.remove();
      resolve();
    };
    root.render(<PrintRecordsDialog templateId={templateId} templateName={templateName} published={published} onClose={close} />);
  });
}
