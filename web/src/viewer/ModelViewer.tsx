// The one 3-D view of the front end ("Vùng xem 3D"): draws the parts of the
// studio's last build in their colours, lets the user orbit, pan and zoom,
// reports the clicked part and can go full screen. It never builds
// anything. Without WebGL it shows its failed texts and leaves the rest of
// the page alone.
import { Camera, Eye, Grid3x3, Hand, LayoutGrid, Maximize2, Minimize2, RefreshCcw, RotateCw, Square, ZoomIn } from 'lucide-react';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { bedArrangement, shownBedParts, viewerLayout } from '../print/bedArrangement';
import { PrintPreparationDialog } from '../print/PrintPreparationDialog';
import { excludedCornerShift, printerForBed, printerModels, storePreset, type PrinterModel } from '../print/printDevices';
import type { PrintLayout, PrintObject, PrintPart, ViewerLayout } from '../print/printLayout';
import { PreviewScene } from './previewScene';
import { bedHelpPrefix, extentChanged, isClick, type Vec3, type ViewName } from './viewerMath';
import { partKey, type ViewerPart } from './viewerTypes';

export const FAILED_TITLE = 'Không mở được vùng xem 3D.';
export const FAILED_HINT = 'Thiết kế vẫn được giữ. Thử mở lại ứng dụng để khôi phục vùng xem.';
export const EMPTY_TITLE = 'Chưa có mô hình xem trước.';
export const EMPTY_HINT = 'Chỉnh thông số để tự cập nhật mô hình.';
export const LOADING_TEXT = 'Đang dựng mô hình…';

export interface ModelViewerProps {
  parts: ViewerPart[];
  auxiliaryParts?: ViewerPart[];
  offsets?: number[];
  auxiliaryOffsets?: number[];
  transparent?: boolean;
  loading?: boolean;
  active?: boolean;
  bedSize?: number;
  selectedPartKey?: string;
  printObjects?: PrintObject[];
  onSelectPart?: (part: ViewerPart | null) => void;
  onPrintLayout?: (layout: ViewerLayout | null) => void;
}

const NO_PARTS: ViewerPart[] = [];
const NO_OFFSETS: number[] = [];
const VIEW_ITEMS: [ViewName, string][] = [
  ['iso', 'Phối cảnh'],
  ['top', 'Từ trên'],
  ['front', 'Mặt trước'],
  ['right', 'Bên phải'],
];
const FOCUSABLE = 'button:not([disabled]), select:not([disabled])';

// Drawn again only when its own inputs change: a studio page renders on
// every edit and build step, and the viewer's toolbar and scene do not
// follow most of them.
export const ModelViewer = memo(function ModelViewer({
  parts,
  auxiliaryParts = NO_PARTS,
  offsets = NO_OFFSETS,
  auxiliaryOffsets = NO_OFFSETS,
  transparent = false,
  loading = false,
  active = true,
  bedSize = 256,
  selectedPartKey,
  printObjects,
  onSelectPart,
  onPrintLayout,
}: ModelViewerProps) {
  const root = useRef<HTMLDivElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const scene = useRef<PreviewScene | null>(null);
  const framedOnce = useRef(false);
  // The extent of the parts when the view was last framed.
  const framedSize = useRef<Vec3 | null>(null);
  const [failed, setFailed] = useState(false);
  const [panMode, setPanMode] = useState(false);
  const [gridShown, setGridShown] = useState(true);
  const [bedShown, setBedShown] = useState(false);
  const [fullScreen, setFullScreen] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [plateShown, setPlateShown] = useState(-1);
  const [chosenLayout, setChosenLayout] = useState<PrintLayout | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [printer, setPrinter] = useState<PrinterModel>(() => printerForBed(bedSize));
  const bedWidth = chosenLayout?.bed ?? printer.width;
  const bedDepth = chosenLayout?.bedDepth ?? printer.depth;
  const cornerShift = chosenLayout ? 0 : excludedCornerShift(printer.model);
  const printParts = parts as unknown as PrintPart[];
  const bed = useMemo(
    () => (bedShown ? bedArrangement(printParts, printObjects, bedWidth, bedDepth, chosenLayout, cornerShift) : null),
    [bedShown, parts, printObjects, bedWidth, bedDepth, chosenLayout, cornerShift],
  );
  const choosePrinter = (model: string) => {
    const next = printerModels().find((entry) => entry.model === model);
    if (!next) return;
    setPrinter(next);
    setChosenLayout(null);
    storePreset(next.preset);
  };
  const layout = bed?.layout ?? null;
  const drawn = useMemo(() => (layout ? (shownBedParts(layout, plateShown) as unknown as ViewerPart[]) : parts), [layout, plateShown, parts]);
  // A rebuild makes the dialog's arrangement of the old parts obsolete, and
  // so does a new reference part beside them (the clicky's switch).
  useEffect(() => {
    setChosenLayout(null);
  }, [parts, auxiliaryParts]);
  const onPrintLayoutRef = useRef(onPrintLayout);
  onPrintLayoutRef.current = onPrintLayout;
  useEffect(() => {
    setPlateShown(-1);
    onPrintLayoutRef.current?.(viewerLayout(layout));
  }, [layout]);

  useLayoutEffect(() => {
    const host = stage.current;
    if (!host) return undefined;
    scene.current = new PreviewScene(host);
    return () => {
      scene.current?.dispose();
      scene.current = null;
    };
  }, []);

  // The scene takes a build's parts, offsets and highlight as the build is
  // committed, so that the frame after it draws them: as passive effects
  // they would wait for a task of their own, often a frame later.
  useLayoutEffect(() => {
    const view = scene.current;
    if (!view) return;
    view.setParts(drawn, auxiliaryParts);
    const size = view.modelSize();
    if (drawn.length === 0) {
      framedOnce.current = false;
      framedSize.current = null;
    } else if (!framedOnce.current || layout) {
      framedOnce.current = true;
      view.frame(layout ? 'top' : 'iso');
      framedSize.current = size;
    } else if (size && extentChanged(framedSize.current, size)) {
      // Refitted along the user's own direction of view.
      view.frame();
      framedSize.current = size;
    }
    if (stage.current) stage.current.dataset.framedSize = framedSize.current ? framedSize.current.map((v) => v.toFixed(1)).join(' ') : '';
  }, [drawn, auxiliaryParts, failed]);

  useLayoutEffect(() => scene.current?.setOffsets(offsets, auxiliaryOffsets, transparent), [offsets, auxiliaryOffsets, transparent, failed]);
  useLayoutEffect(() => scene.current?.setSelected(selectedPartKey), [selectedPartKey, failed, parts]);
  // The view takes its renderer as the studio comes on screen, so that the
  // frame showing the studio shows its model; the renderer cannot be made
  // without WebGL, and the view then fails for good.
  useLayoutEffect(() => {
    const view = scene.current;
    if (!view || view.setActive(active)) return;
    view.dispose();
    scene.current = null;
    setFailed(true);
  }, [active, failed]);
  useEffect(() => scene.current?.setPanMode(panMode), [panMode, failed]);
  useEffect(() => scene.current?.setGridShown(gridShown), [gridShown, failed]);
  useEffect(() => {
    scene.current?.setBed(bedShown, bedWidth, bedDepth, layout?.plates ?? 1, plateShown);
  }, [bedShown, bedWidth, bedDepth, layout?.plates, plateShown, failed]);

  // Picking: a left press without modifiers records the point; a release
  // within 5 px reports the part under it (or null).
  const pressAt = useRef<{ x: number; y: number } | null>(null);
  useEffect(() => {
    const host = stage.current;
    if (!host || failed) return undefined;
    const down = (event: PointerEvent) => {
      const plain = event.button === 0 && !event.shiftKey && !event.ctrlKey && !event.metaKey;
      pressAt.current = plain && scene.current?.leftRotates() ? { x: event.clientX, y: event.clientY } : null;
    };
    const up = (event: PointerEvent) => {
      const start = pressAt.current;
      pressAt.current = null;
      if (event.button !== 0 || !start || !onSelectPart || !scene.current) return;
      if (!isClick(start, { x: event.clientX, y: event.clientY })) return;
      onSelectPart(scene.current.pick(event.clientX, event.clientY));
    };
    const double = () => scene.current?.frame();
    host.addEventListener('pointerdown', down, true);
    host.addEventListener('pointerup', up, true);
    host.addEventListener('dblclick', double);
    return () => {
      host.removeEventListener('pointerdown', down, true);
      host.removeEventListener('pointerup', up, true);
      host.removeEventListener('dblclick', double);
    };
  }, [failed, onSelectPart]);

  useFullScreen(root, fullScreen, () => setFullScreen(false));

  const noModel = parts.length === 0 || failed;
  const run = (action: (view: PreviewScene) => void) => () => {
    if (scene.current) action(scene.current);
  };
  const viewButton = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const closeMenu = useCallback((refocus: boolean) => {
    setMenuOpen(false);
    if (refocus) viewButton.current?.focus();
  }, []);
  useEffect(() => {
    if (menuOpen) menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, [menuOpen]);
  const onMenuKey = (event: ReactKeyboardEvent) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const index = items.indexOf(document.activeElement as HTMLElement);
    const target = { ArrowDown: index + 1, ArrowUp: index - 1, Home: 0, End: items.length - 1 }[event.key];
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeMenu(true);
    } else if (target !== undefined && items.length) {
      event.preventDefault();
      items[(target + items.length) % items.length].focus();
    }
  };
  const menuAction = (action: () => void) => () => {
    action();
    closeMenu(true);
  };

  const dragText = panMode ? 'Kéo để di chuyển' : 'Kéo để xoay';
  return (
    <div ref={root} className={`model-viewer${fullScreen ? ' is-full-screen' : ''}`} role={fullScreen ? 'dialog' : 'region'} aria-modal={fullScreen || undefined} aria-label="Vùng xem 3D">
      <div
        className="model-viewer-toolbar"
        role="toolbar"
        aria-label="Điều khiển xem 3D"
        onBlur={(event) => {
          if (menuOpen && !event.currentTarget.contains(event.relatedTarget as Node | null)) setMenuOpen(false);
        }}
      >
        <span className="model-viewer-menu-anchor">
          <button
            ref={viewButton}
            type="button"
            disabled={noModel}
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            title="Góc nhìn và thao tác khác"
            onClick={() => setMenuOpen((open) => !open)}
          >
            <Eye aria-hidden="true" size={16} /> Góc nhìn
          </button>
          {menuOpen ? (
            <div ref={menu} className="model-viewer-menu" role="menu" aria-label="Góc nhìn và thao tác khác" onKeyDown={onMenuKey}>
              {VIEW_ITEMS.map(([view, label]) => (
                <button key={view} type="button" role="menuitem" tabIndex={-1} onClick={menuAction(run((scene) => scene.frame(view)))}>
                  {label}
                </button>
              ))}
              <button type="button" role="menuitem" tabIndex={-1} onClick={menuAction(() => setPanMode((pan) => !pan))}>
                {panMode ? 'Kéo để xoay' : 'Di chuyển'}
              </button>
              <button type="button" role="menuitem" tabIndex={-1} onClick={menuAction(run((scene) => scene.frame()))}>
                Vừa khung
              </button>
              <button type="button" role="menuitem" tabIndex={-1} onClick={menuAction(run((scene) => scene.scaleDistance(1.25)))}>
                Thu nhỏ
              </button>
            </div>
          ) : null}
        </span>
        <button type="button" disabled={noModel} onClick={() => { setPanMode(false); scene.current?.frame('iso'); }}>
          <RefreshCcw aria-hidden="true" size={16} /> Reset
        </button>
        <button type="button" disabled={noModel} onClick={() => { setPanMode(false); scene.current?.turn(Math.PI / 4); }}>
          <RotateCw aria-hidden="true" size={16} /> Xoay
        </button>
        <button type="button" disabled={noModel} aria-pressed={panMode} onClick={() => setPanMode((pan) => !pan)}>
          <Hand aria-hidden="true" size={16} /> Di chuyển
        </button>
        <button type="button" disabled={noModel} onClick={run((scene) => scene.scaleDistance(0.8))}>
          <ZoomIn aria-hidden="true" size={16} /> Phóng to
        </button>
        <button type="button" disabled={noModel} aria-pressed={gridShown} onClick={() => setGridShown((shown) => !shown)}>
          <Grid3x3 aria-hidden="true" size={16} /> Lưới
        </button>
        <button type="button" onClick={() => setFullScreen((on) => !on)}>
          {fullScreen ? <Minimize2 aria-hidden="true" size={16} /> : <Maximize2 aria-hidden="true" size={16} />} {fullScreen ? 'Thu gọn' : 'Toàn màn hình'}
        </button>
        <button type="button" aria-pressed={bedShown} onClick={() => { setBedShown((shown) => !shown); setPlateShown(-1); }}>
          <Square aria-hidden="true" size={16} /> Bàn in
        </button>
        <button type="button" disabled={noModel} onClick={() => setPreparing(true)}>
          <LayoutGrid aria-hidden="true" size={16} /> Chuẩn bị bàn in
        </button>
        {bedShown && (
          <span className="model-viewer-bed" data-testid="model-viewer-bed">
            <label className="model-viewer-printer">
              Máy in
              <select aria-label="Máy in bàn in" value={printer.model} onChange={(e) => choosePrinter(e.target.value)}>
                {printerModels().map((entry) => (
                  <option key={entry.model} value={entry.model}>
                    {entry.model}
                  </option>
                ))}
              </select>
            </label>
            <span data-testid="model-viewer-bed-size">
              {bedWidth} × {bedDepth} mm
            </span>
            {layout && (
              <>
                <span>
                  {layout.plates} bàn · lề {Math.round(layout.margin * 100) / 100} mm · cách {Math.round(layout.gap * 100) / 100} mm
                </span>
                <label>
                  Bàn in đang xem
                  <select value={plateShown} onChange={(e) => setPlateShown(Number(e.target.value))}>
                    <option value={-1}>Tất cả bàn in</option>
                    {Array.from({ length: layout.plates }, (_, p) => (
                      <option key={p} value={p}>
                        Bàn {p + 1}
                      </option>
                    ))}
                  </select>
                </label>
              </>
            )}
          </span>
        )}
      </div>
      {bed?.message ? (
        <p className="model-viewer-bed-status" role="status">
          {bed.message}
        </p>
      ) : null}
      {preparing ? (
        <PrintPreparationDialog
          parts={printParts}
          objects={bed?.objects ?? bedArrangement(printParts, printObjects, bedWidth, bedDepth, null, cornerShift).objects}
          bed={bedWidth}
          bedDepth={bedDepth}
          margin={layout?.margin}
          onLayout={(chosen) => {
            setChosenLayout(chosen);
            if (chosen) setBedShown(true);
          }}
          onClose={() => setPreparing(false)}
        />
      ) : null}
      <div ref={stage} className="model-viewer-stage" data-testid="model-viewer-stage">
        {failed ? (
          <div className="model-viewer-note" role="status">
            <Camera aria-hidden="true" size={28} />
            <p className="model-viewer-note-title">{FAILED_TITLE}</p>
            <p>{FAILED_HINT}</p>
          </div>
        ) : parts.length === 0 && !loading ? (
          <div className="model-viewer-note">
            <p className="model-viewer-note-title">{EMPTY_TITLE}</p>
            <p>{EMPTY_HINT}</p>
          </div>
        ) : null}
        {loading ? (
          <div className="model-viewer-loading" role="status">
            {LOADING_TEXT}
          </div>
        ) : null}
      </div>
      <p className="model-viewer-help">
        <span>{dragText} · Chuột phải: di chuyển · Cuộn/pinch: thu phóng</span>
        <span>
          {bedHelpPrefix(bedShown, layout?.plates ?? 0, plateShown)}Nhấp đúp: vừa khung{fullScreen ? ' · Esc: thu gọn' : ''}
        </span>
      </p>
    </div>
  );
});

// Full screen is a modal dialog: everything beside the viewer on its path
// up to the body turns inert, page scrolling stops, Tab cycles among the
// viewer's controls and Escape leaves. Leaving restores all of it.
function useFullScreen(root: React.RefObject<HTMLDivElement | null>, on: boolean, leave: () => void) {
  const leaveRef = useRef(leave);
  leaveRef.current = leave;
  useEffect(() => {
    const viewer = root.current;
    if (!on || !viewer) return undefined;
    const before = document.activeElement as HTMLElement | null;
    const changed: { element: HTMLElement; inert: boolean }[] = [];
    for (let node: HTMLElement | null = viewer; node && node !== document.body; node = node.parentElement) {
      for (const sibling of Array.from(node.parentElement?.children ?? [])) {
        if (sibling === node || !(sibling instanceof HTMLElement)) continue;
        changed.push({ element: sibling, inert: sibling.inert });
        sibling.inert = true;
      }
    }
    const overflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    const controls = () => [...viewer.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (!viewer.contains(document.activeElement)) controls()[0]?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        leaveRef.current();
        return;
      }
      if (event.key !== 'Tab') return;
      const list = controls();
      if (!list.length) return;
      const index = list.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (index <= 0 ? list.length - 1 : index - 1) : index === list.length - 1 ? 0 : index + 1;
      event.preventDefault();
      list[next].focus();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      for (const { element, inert } of changed) element.inert = inert;
      document.body.style.overflow = overflow;
      before?.focus();
    };
  }, [on, root]);
}

export { partKey };
