// The 2-D tab of the maker studio: the processed picture with its tools.
// Clicks and strokes become entries of the design's edit list; the builder
// applies them and returns the new picture.
import { memo, useEffect, useRef, useState, type PointerEvent } from 'react';
import { appendEdit, clickEdit, extendStroke, pointerToPicture, strokeEdit, type Edit } from './makerLogic';
import type { Picture } from './makerDocument';
import { ColourSelect, NumberBox } from '../studio/inputs';

export type EditorTool = 'none' | 'paint' | 'brush' | 'erase' | 'cutline' | 'frame' | 'ellipse' | 'patch';

export const TOOLS: { id: EditorTool; label: string; key?: string; hint: string }[] = [
  { id: 'none', label: 'Di chuyển', hint: 'Lăn để phóng to · Kéo để di chuyển · Bấm đúp để vừa khung' },
  { id: 'paint', label: 'Tô màu', key: 'B', hint: 'Chọn màu đích, rồi bấm vào mảng muốn đổi màu.' },
  { id: 'brush', label: 'Vẽ nét', key: 'V', hint: 'Kéo để vẽ bằng màu đang chọn.' },
  { id: 'erase', label: 'Xoá', key: 'X', hint: 'Bấm vào mảng muốn xoá, ví dụ phông hoặc ký tự thừa.' },
  { id: 'cutline', label: 'Đường cắt', key: 'C', hint: 'Kéo để xẻ một mảng, sau đó dùng Xoá để bỏ phần thừa.' },
  { id: 'frame', label: 'Khung cắt', key: 'K', hint: 'Kéo khoanh vùng muốn giữ lại.' },
  { id: 'ellipse', label: 'Khung elip', hint: 'Kéo khoanh vùng elip muốn giữ lại.' },
  { id: 'patch', label: 'Vá hở', key: 'H', hint: 'Bấm vào lỗ hoặc khe hở cần vá.' },
];

const DRAG_TOOLS = new Set<EditorTool>(['brush', 'cutline', 'frame', 'ellipse']);
const CLICK_TOOLS = new Set<EditorTool>(['paint', 'erase', 'patch']);

export interface PictureEditorProps {
  picture: Picture;
  processed: string;
  source: string;
  edits: Edit[];
  tool: EditorTool;
  onTool: (tool: EditorTool) => void;
  busy: boolean;
  palette: string[];
  layerColours: Record<string, string>;
  targetColour: number;
  onTargetColour: (index: number) => void;
  brush: number;
  onBrush: (size: number) => void;
  onEdits: (edits: Edit[]) => void;
  // Whether the editor is on screen: its keys act only then.
  shown: boolean;
}

// Drawn again only when its own inputs change, not on every edit of the form.
export const PictureEditor = memo(function PictureEditor(props: PictureEditorProps) {
  const { picture, tool, onTool, busy, edits, shown } = props;
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [showSource, setShowSource] = useState(false);
  const [white, setWhite] = useState(false);
  const stroke = useRef<number[] | null>(null);
  const panFrom = useRef<{ x: number; y: number } | null>(null);
  const longer = Math.max(picture.width, picture.height);

  const choose = (next: EditorTool) => {
    setShowSource(false);
    onTool(next === tool && next !== 'none' ? 'none' : next);
  };
  const fit = () => {
    setZoom(1);
    setPan({ x: 0, y: 0 });
  };

  // The tool keys belong to the editor while it is on screen; a key with
  // Ctrl, Alt or Meta is the system's or the browser's (copy, paste, find),
  // and a key typed into a control is the control's.
  useEffect(() => {
    if (!shown) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      const target = event.target as HTMLElement | null;
      if (target && /^(INPUT|SELECT|TEXTAREA|BUTTON)$/.test(target.tagName)) return;
      if (event.key === 'Escape') return onTool('none');
      const letter = event.key.toUpperCase();
      if (letter === 'F') return fit();
      const found = TOOLS.find((t) => t.key === letter);
      if (found) {
        setShowSource(false);
        onTool(found.id);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onTool, shown]);

  const editing = !showSource && !busy && tool !== 'none';
  const pointAt = (event: PointerEvent<HTMLImageElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    return pointerToPicture(event.clientX, event.clientY, rect, picture.width, picture.height);
  };

  const onDown = (event: PointerEvent<HTMLImageElement>) => {
    if (!editing) {
      panFrom.current = { x: event.clientX - pan.x, y: event.clientY - pan.y };
      return;
    }
    if (!DRAG_TOOLS.has(tool)) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const p = pointAt(event);
    stroke.current = [p.x, p.y];
  };
  const onMove = (event: PointerEvent<HTMLImageElement>) => {
    if (panFrom.current) {
      setPan({ x: event.clientX - panFrom.current.x, y: event.clientY - panFrom.current.y });
      return;
    }
    if (!stroke.current || (tool !== 'brush' && tool !== 'cutline')) return;
    const p = pointAt(event);
    stroke.current = extendStroke(stroke.current, p.x, p.y);
  };
  const onUp = (event: PointerEvent<HTMLImageElement>) => {
    if (panFrom.current) {
      panFrom.current = null;
      return;
    }
    const p = pointAt(event);
    if (stroke.current) {
      const points = [...stroke.current, p.x, p.y];
      stroke.current = null;
      const next = appendEdit(edits, strokeEdit(tool, points, props.brush, longer, props.targetColour));
      if (next) props.onEdits(next);
      return;
    }
    if (editing && CLICK_TOOLS.has(tool)) {
      const next = appendEdit(edits, clickEdit(tool, p.x, p.y, props.targetColour));
      if (next) props.onEdits(next);
    }
  };

  const hint = busy ? 'Đang cập nhật ảnh…' : showSource ? 'Ảnh gốc · Chọn công cụ để quay lại ảnh xử lý' : (TOOLS.find((t) => t.id === tool)?.hint ?? '');
  const colourOf = (i: number) => props.layerColours[String(i)] ?? props.palette[i];

  return (
    <div className="picture-editor">
      <div role="toolbar" aria-label="Sửa hình">
        {TOOLS.map((t) => (
          <button
            key={t.id}
            type="button"
            data-tool={t.id}
            title={t.key ? `${t.label} (${t.key})` : t.label}
            aria-pressed={!showSource && tool === t.id}
            disabled={busy}
            onClick={() => choose(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="toolbar" aria-label="Xem ảnh">
        <button type="button" title="Vừa khung (F)" onClick={fit}>
          Vừa khung
        </button>
        <button
          type="button"
          aria-pressed={showSource}
          onClick={() => {
            setShowSource((s) => !s);
            onTool('none');
          }}
        >
          Xem ảnh gốc
        </button>
        <button type="button" title="Bật/tắt nền trắng" aria-pressed={white} onClick={() => setWhite((w) => !w)}>
          Nền trắng
        </button>
        <button type="button" disabled={edits.length === 0 || busy} onClick={() => props.onEdits(edits.slice(0, -1))}>
          Hoàn tác sửa ảnh
        </button>
      </div>
      {!showSource && ['paint', 'brush', 'patch', 'cutline'].includes(tool) && (
        <div className="editor-options">
          {tool !== 'cutline' && (
            <label>
              Màu đích
              <ColourSelect color={colourOf(props.targetColour)} value={props.targetColour} onChange={(e) => props.onTargetColour(Number(e.target.value))}>
                {props.palette.map((_, i) => (
                  <option key={i} value={i}>
                    {`${i + 1} · ${colourOf(i)}`}
                  </option>
                ))}
              </ColourSelect>
            </label>
          )}
          {(tool === 'brush' || tool === 'cutline') && (
            <label>
              Cỡ cọ (pixel)
              {/* Offered up to the picture's longer side, kept within 1..128; a stroke never takes more than the side. */}
              <NumberBox min={1} max={128} aria-valuemax={Math.min(128, longer)} value={props.brush} onChange={props.onBrush} />
            </label>
          )}
        </div>
      )}
      <div
        className="editor-view"
        style={{ background: white ? '#ffffff' : undefined, overflow: 'hidden' }}
        onWheel={(e) => setZoom((z) => Math.max(0.25, Math.min(8, z * Math.exp(-0.001 * e.deltaY))))}
        onDoubleClick={fit}
      >
        <img
          src={showSource ? props.source : props.processed}
          alt="Ảnh nguồn để sửa mảng màu"
          data-testid="maker-editor-image"
          draggable={false}
          style={{
            width: '100%',
            height: '100%',
            objectFit: 'contain',
            transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`,
            cursor: editing ? 'crosshair' : 'grab',
            imageRendering: 'pixelated',
          }}
          onPointerDown={onDown}
          onPointerMove={onMove}
          onPointerUp={onUp}
        />
      </div>
      <p className="editor-status">{`${hint} ${Math.round(zoom * 100)}%`}</p>
    </div>
  );
});
