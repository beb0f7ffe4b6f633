// "Xuất file để in": the printer maker, model and nozzle a file is prepared
// for before it is saved. Loaded as a separate piece of the page on first
// use; the dialog lives only while the choice is pending.
import { useId, useMemo, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { useDialogFocus } from '../frame/dialogFocus';
import { PrusaSlicerNote } from './PrusaSlicerNote';
import { initialPreset, modelsOf, nozzleFor, presetsOf, PRINT_PRESETS, storePreset, vendors } from './printDevices';

export interface PrintDeviceDialogProps {
  fileName: string;
  // The printer model the file was made for: maker and model stay on it.
  printer?: string;
  onDone: (presetId: string | null) => void;
}

const NOTE = '3MF có cấu hình máy và đầu in. STL tải thành ZIP kèm preset để nhập vào slicer. Cần cắt lớp trước khi in.';

export function PrintDeviceDialog({ fileName, printer, onDone }: PrintDeviceDialogProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const start = useMemo(() => initialPreset(printer), [printer]);
  const bound = printer !== undefined && start.model === printer;
  const [vendor, setVendor] = useState(start.vendor);
  const [search, setSearch] = useState('');
  const [model, setModel] = useState(start.model);
  const [nozzle, setNozzle] = useState(start.nozzle);
  const vendorSelect = useRef<HTMLSelectElement>(null);
  const nozzleSelect = useRef<HTMLSelectElement>(null);
  useDialogFocus(dialog, () => onDone(null), { initial: bound ? nozzleSelect : vendorSelect });

  const matches = useMemo(() => {
    const needle = search.trim().toLocaleLowerCase('vi');
    return modelsOf(vendor).filter((name) => name.toLocaleLowerCase('vi').includes(needle));
  }, [vendor, search]);
  const preset = PRINT_PRESETS.find((p) => p.model === model && p.nozzle === nozzle);
  const ready = preset !== undefined && matches.includes(model);

  const chooseModel = (next: string) => {
    setModel(next);
    setNozzle((current) => nozzleFor(next, current));
  };
  const chooseVendor = (next: string) => {
    setVendor(next);
    setSearch('');
    const first = modelsOf(next)[0];
    if (first) chooseModel(first);
  };
  const typeSearch = (text: string) => {
    setSearch(text);
    const needle = text.trim().toLocaleLowerCase('vi');
    const first = modelsOf(vendor).find((name) => name.toLocaleLowerCase('vi').includes(needle));
    if (first) chooseModel(first);
  };
  const confirm = () => {
    if (!preset || !ready) return;
    storePreset(preset.id);
    onDone(preset.id);
  };

  return (
    <div className="modal-backdrop">
      <div ref={dialog} className="modal print-device" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} data-testid="print-device-dialog">
        <div className="print-device-head">
          <div>
            <h2 id={titleId}>Xuất file để in</h2>
            <p className="print-device-file">{fileName}</p>
          </div>
          <button type="button" className="print-device-close" aria-label="Đóng cấu hình xuất file" onClick={() => onDone(null)}>
            ×
          </button>
        </div>
        <div className="print-device-fields">
          <label>
            Hãng máy
            <select ref={vendorSelect} value={vendor} disabled={bound} onChange={(e) => chooseVendor(e.target.value)}>
              {vendors().map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          </label>
          <label>
            Tìm máy
            <input type="search" value={search} placeholder="Nhập tên máy…" disabled={bound} onChange={(e) => typeSearch(e.target.value)} />
          </label>
          <label>
            Mẫu máy
            <select value={matches.includes(model) ? model : ''} disabled={bound} onChange={(e) => chooseModel(e.target.value)}>
              {matches.length === 0 ? (
                <option value="">Không tìm thấy máy</option>
              ) : (
                matches.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))
              )}
            </select>
          </label>
          <label>
            Đầu in (mm)
            <select ref={nozzleSelect} value={nozzle} onChange={(e) => setNozzle(e.target.value)}>
              {presetsOf(model).map((p) => (
                <option key={p.id} value={p.nozzle}>
                  {p.nozzle} mm
                </option>
              ))}
            </select>
          </label>
        </div>
        {preset && (
          <div className="print-device-summary" data-testid="print-device-summary">
            <p>Phần mềm: {preset.slicer}</p>
            <p>Lớp in mặc định: {String(preset.process.layer_height)} mm · Vật liệu mặc định: PLA</p>
          </div>
        )}
        <p className="print-device-note">
          <small>{NOTE}</small>
        </p>
        <p className="print-device-note">
          <PrusaSlicerNote />
        </p>
        <div className="print-device-actions">
          <button type="button" onClick={() => onDone(null)}>
            Hủy
          </button>
          <button type="button" className="primary" disabled={!ready} onClick={confirm}>
            Tải file
          </button>
        </div>
      </div>
    </div>
  );
}

// Shows the dialog and answers the chosen preset id, or null on cancel. The
// dialog is removed afterwards and the focus returns where it was.
export function openPrintDeviceDialog(fileName: string, printer?: string): Promise<string | null> {
  const before = document.activeElement as HTMLElement | null;
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  return new Promise((resolve) => {
    let done = false;
    const finish = (id: string | null) => {
      if (done) return;
      done = true;
      root.unmount();
      host.remove();
      if (before && before.isConnected) before.focus?.();
      resolve(id);
    };
    root.render(<PrintDeviceDialog fileName={fileName} printer={printer} onDone={finish} />);
  });
}
