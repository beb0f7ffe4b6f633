// "Chuẩn bị bàn in": copies or print objects arranged on one or more beds,
// a top view of each bed, moving an object to another bed, and saving one
// bed as 3MF or STL. The arrangement is reported to the 3-D view at every
// change; the design itself is never changed.
import { useEffect, useId, useRef, useState } from 'react';
import { useDialogFocus } from '../frame/dialogFocus';
import { errorText, saveFile } from '../native/bridge';
import { NumberBox } from '../studio/inputs';
import { write3mfProject, writeStl } from './printFiles';
import { PrusaSlicerNote } from './PrusaSlicerNote';
import { arrangeCopies, arrangeObjects, type Placement, type PrintLayout, type PrintObject, type PrintPart } from './printLayout';

export interface PrintPreparationDialogProps {
  parts: PrintPart[];
  objects: PrintObject[];
  bed: number;
  bedDepth: number;
  margin?: number;
  onLayout: (layout: PrintLayout | null) => void;
  onClose: () => void;
}

interface Settings {
  copies: number;
  bed: number;
  bedDepth: number;
  gap: number;
  margin: number;
  rotate: boolean;
  perObject: boolean;
}

const OVERLAP_TEXT = 'Vị trí này trùng cụm khác trên bàn đích. Chọn bàn trống hoặc xếp lại.';

function overlaps(a: Placement, b: Placement, gap: number): boolean {
  return a.x - gap < b.x + b.width && b.x < a.x + a.width + gap && a.y - gap < b.y + b.height && b.y < a.y + a.height + gap;
}

// The layout with object `index` moved to bed `plate`, or the refusal text.
export function moveToBed(layout: PrintLayout, index: number, plate: number): PrintLayout | string {
  const placement = { ...layout.placements[index], plate };
  const clash = layout.placements.some((other, i) => i !== index && other.plate === plate && overlaps(placement, other, layout.gap));
  if (clash) return OVERLAP_TEXT;
  const placements = layout.placements.map((p, i) => (i === index ? placement : p));
  const objects = layout.objects.map((o, i) => (i === index ? { ...o, plate } : o));
  return { ...layout, objects, placements, plates: Math.max(layout.plates, plate + 1) };
}

interface NumberFieldProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  inputRef?: React.Ref<HTMLInputElement>;
  onChange: (value: number) => void;
}

function NumberField({ label, value, min, max, step = 1, inputRef, onChange }: NumberFieldProps) {
  return (
    <label>
      {label}
      <NumberBox ref={inputRef} value={value} min={min} max={max} step={step} onChange={onChange} />
    </label>
  );
}

export function PrintPreparationDialog({ parts, objects, bed, bedDepth, margin, onLayout, onClose }: PrintPreparationDialogProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const [settings, setSettings] = useState<Settings>({
    copies: 1,
    bed,
    bedDepth,
    gap: 3,
    margin: margin ?? 5,
    rotate: false,
    perObject: objects.length > 0,
  });
  const [layout, setLayout] = useState<PrintLayout | null>(null);
  const [shown, setShown] = useState(0);
  const [error, setError] = useState('');
  const onLayoutRef = useRef(onLayout);
  onLayoutRef.current = onLayout;

  const firstField = useRef<HTMLInputElement>(null);
  useDialogFocus(dialog, onClose, { initial: firstField });
  useEffect(() => {
    onLayoutRef.current(layout);
  }, [layout]);

  const change = (next: Partial<Settings>) => {
    setSettings((s) => ({ ...s, ...next }));
    setLayout(null);
    setError('');
  };

  const arrange = () => {
    try {
      const options = { bed: settings.bed, bedDepth: settings.bedDepth, gap: settings.gap, margin: settings.margin, copies: settings.copies, rotate: settings.rotate };
      const next = settings.perObject && objects.length > 1 ? arrangeObjects(objects, options) : arrangeCopies(parts, options);
      setLayout(next);
      setShown(0);
      setError('');
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const addBed = () => {
    if (!layout) return;
    setLayout({ ...layout, plates: layout.plates + 1 });
    setShown(layout.plates);
  };

  const move = (index: number, plate: number) => {
    if (!layout) return;
    const next = moveToBed(layout, index, plate);
    if (typeof next === 'string') setError(next);
    else {
      setLayout(next);
      setError('');
    }
  };

  const saveBed = async (format: '3mf' | 'stl') => {
    if (!layout) return;
    const onBed = layout.objects.filter((o) => o.plate === shown).map((o) => ({ ...o, plate: 0 }));
    try {
      if (onBed.length === 0) throw new Error('Bàn này chưa có cụm nào.');
      const name = `ban-in-${shown + 1}.${format}`;
      if (format === '3mf') {
        const member = new TextEncoder().encode(JSON.stringify({ bed: settings.bed, plates: 1, preservePlacement: true }));
        await saveFile(write3mfProject(onBed, name.slice(0, -4), { 'Metadata/Brelvo/layout.json': member }), name, 'model/3mf');
      } else {
        await saveFile(writeStl(onBed.flatMap((o) => o.parts)), name, 'model/stl');
      }
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const shownPlacements = layout ? layout.placements.map((p, i) => ({ ...p, index: i })).filter((p) => p.plate === shown) : [];
  return (
    <div className="modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} className="modal print-preparation" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1}>
        <h2 id={titleId}>Chuẩn bị bàn in</h2>
        <p>Giữ các tầng màu của mỗi cụm cùng nhau. Bố trí này được áp dụng cho màn hình 3D và file xuất; thiết kế gốc vẫn được giữ.</p>
        <div className="print-preparation-fields">
          <NumberField label="Số bản sao" inputRef={firstField} value={settings.copies} min={1} max={100} onChange={(copies) => change({ copies })} />
          <NumberField label="Rộng bàn (mm)" value={settings.bed} min={80} max={500} onChange={(value) => change({ bed: value })} />
          <NumberField label="Dài bàn (mm)" value={settings.bedDepth} min={80} max={500} onChange={(value) => change({ bedDepth: value })} />
          <NumberField label="Khoảng cách (mm)" value={settings.gap} min={0} max={30} step={0.5} onChange={(gap) => change({ gap })} />
          <NumberField label="Lề bàn (mm)" value={settings.margin} min={0} max={30} step={0.5} onChange={(value) => change({ margin: value })} />
          <label>
            <input type="checkbox" checked={settings.rotate} onChange={(e) => change({ rotate: e.target.checked })} /> Xoay cụm 90°
          </label>
          {objects.length > 1 && (
            <label>
              <input type="checkbox" checked={settings.perObject} onChange={(e) => change({ perObject: e.target.checked })} /> Xếp từng cụm riêng sang nhiều bàn ({objects.length} cụm)
            </label>
          )}
        </div>
        <div className="print-preparation-actions">
          <button type="button" onClick={arrange}>
            Xếp bàn
          </button>
          <button type="button" disabled={!layout} onClick={addBed}>
            Thêm bàn in
          </button>
        </div>
        {error && (
          <p role="alert" className="print-preparation-error">
            {error}
          </p>
        )}
        {layout && (
          <>
            <p data-testid="print-layout-summary">
              {layout.objects.length} cụm · {layout.plates} bàn in
            </p>
            <label>
              Bàn đang xem
              <select value={shown} onChange={(e) => setShown(Number(e.target.value))}>
                {Array.from({ length: layout.plates }, (_, p) => (
                  <option key={p} value={p}>
                    Bàn {p + 1}
                  </option>
                ))}
              </select>
            </label>
            <svg className="print-preparation-bed" viewBox={`0 0 ${settings.bed} ${settings.bedDepth}`} role="img" aria-label={`Bàn ${shown + 1}`}>
              <rect x={0} y={0} width={settings.bed} height={settings.bedDepth} className="bed-outline" />
              {shownPlacements.map((p) => (
                <g key={p.index}>
                  <rect x={p.x} y={settings.bedDepth - p.y - p.height} width={p.width} height={p.height} className="bed-placement" />
                  <text x={p.x + p.width / 2} y={settings.bedDepth - p.y - p.height / 2} textAnchor="middle" dominantBaseline="middle">
                    {p.index + 1}
                  </text>
                </g>
              ))}
            </svg>
            <p>
              <small>Sơ đồ khung bao nhìn từ trên, chưa phải kết quả slice.</small>
            </p>
            <ul className="print-preparation-objects">
              {layout.objects.map((object, index) => (
                <li key={index}>
                  <label>
                    Bàn của {object.name}
                    <select value={object.plate} onChange={(e) => move(index, Number(e.target.value))}>
                      {Array.from({ length: layout.plates }, (_, p) => (
                        <option key={p} value={p}>
                          Bàn {p + 1}
                        </option>
                      ))}
                    </select>
                  </label>
                </li>
              ))}
            </ul>
            <div className="print-preparation-actions">
              <button type="button" onClick={() => void saveBed('3mf')}>
                Xuất 3MF bàn này
              </button>
              <button type="button" onClick={() => void saveBed('stl')}>
                Xuất STL bàn này
              </button>
            </div>
            <p>
              <small>3MF giữ các tầng màu. Mở trong slicer để chọn vật liệu và kiểm tra trước khi in.</small>
            </p>
            <p>
              <PrusaSlicerNote />
            </p>
          </>
        )}
        <button type="button" onClick={onClose}>
          Đóng
        </button>
      </div>
    </div>
  );
}

