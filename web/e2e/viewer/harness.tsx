// Test pages of the browser tests. "?page=viewer" (default) shows the 3-D
// preview with the parts of a real "KVTM" container read by the page's own
// reader, a selection line and a stand-in export button; "?page=views"
// keeps twenty such previews mounted, one shown at a time, as the studios
// keep theirs; "?page=widgets" shows the studio widgets for the
// accessibility check; "?page=console" a build console (consolePage.tsx).
import { StrictMode, useCallback, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import '../../src/styles.css';
import { readMakerContainer } from '../../src/native/containers';
import { ModelViewer } from '../../src/viewer/ModelViewer';
import type { ViewerPart } from '../../src/viewer/viewerTypes';
import { BuildConsole } from '../../src/studio/BuildConsole';
import { ComponentInspector } from '../../src/studio/ComponentInspector';
import { ColourInput, ColourSelect, NumberSlider } from '../../src/studio/inputs';
import { HistoryButtons, ResetButton, TemplateFields } from '../../src/template/TemplateFields';
import { useEditHistory } from '../../src/template/editHistory';
import { saveFile } from '../../src/native/bridge';
import { setPrintPreparation } from '../../src/native/printPreparation';
import { devicePreparation, initialPreset } from '../../src/print/printDevices';
import { write3mfProject } from '../../src/print/printFiles';
import { ConsolePage } from './consolePage';
import type { ViewerLayout } from '../../src/print/printLayout';

// As in the page: printable 3MF files leave through the print-device dialog.
setPrintPreparation(devicePreparation());

declare global {
  interface Window {
    harness: {
      ready: boolean;
      triangles: number;
      selections: (string | null)[];
      recolour: () => void;
      shift: () => void;
      shiftNow: () => void;
      growNow: () => void;
      setActive: (active: boolean) => void;
      loadSynthetic: (triangles: number) => void;
      rebuildSame: () => void;
      layout: { plates: number; objects: number; bed: number; leftmost: number } | null;
      show: (view: number) => void;
      saved: (string | null)[];
      saveRoad: (bytes: Uint8Array, name: string) => Promise<{ bytes: Uint8Array; ms: number }>;
    };
  }
}

window.harness = {
  ready: false,
  triangles: 0,
  selections: [],
  recolour: () => {},
  shift: () => {},
  shiftNow: () => {},
  growNow: () => {},
  setActive: () => {},
  loadSynthetic: () => {},
  rebuildSame: () => {},
  layout: null,
  show: () => {},
  saved: [],
  // The save road of a 3MF after the device dialog, timed: the file the
  // desktop then writes.
  saveRoad: async (bytes, name) => {
    const start = performance.now();
    const out = await devicePreparation(async () => initialPreset().id)({ bytes, name, type: 'model/3mf' });
    return { bytes: out!.bytes, ms: performance.now() - start };
  },
};

// A wavy square sheet of about `triangles` triangles, 100 mm wide: a large
// part for the benchmark.
export function syntheticPart(triangles: number): ViewerPart {
  const cells = Math.max(1, Math.floor(Math.sqrt(triangles / 2)));
  const floats = new Float32Array(cells * cells * 18);
  const size = 100 / cells;
  const height = (x: number, y: number) => 2 * Math.sin(x / 7) * Math.cos(y / 9);
  let at = 0;
  const put = (x: number, y: number) => {
    floats[at++] = x;
    floats[at++] = y;
    floats[at++] = height(x, y);
  };
  for (let i = 0; i < cells; i++) {
    for (let j = 0; j < cells; j++) {
      const x = i * size;
      const y = j * size;
      put(x, y), put(x + size, y), put(x + size, y + size);
      put(x, y), put(x + size, y + size), put(x, y + size);
    }
  }
  return { name: 'Tấm thử', color: '#70a2db', triangles: floats };
}

// The leftmost x of every arranged part, to see where the arrangement starts.
function summary(layout: ViewerLayout) {
  let leftmost = Infinity;
  for (const object of layout.objects) {
    for (const part of object.parts) for (let i = 0; i < part.triangles.length; i += 3) leftmost = Math.min(leftmost, part.triangles[i]);
  }
  return { plates: layout.plates, objects: layout.objects.length, bed: layout.bed, leftmost };
}

function ViewerPage({ initial }: { initial: ViewerPart[] }) {
  const [parts, setParts] = useState(initial);
  const [active, setActive] = useState(true);
  const [selected, setSelected] = useState<string | undefined>();
  const [exported, setExported] = useState(false);
  window.harness.recolour = () =>
    setParts((old) => old.map((part, index) => ({ ...part, color: index === 0 ? '#3aa57a' : '#f2b632', triangles: new Float32Array(part.triangles) })));
  const shifted = (old: ViewerPart[]) => old.map((part) => ({ ...part, triangles: part.triangles.map((value, index) => (index % 3 === 0 ? value + 1 : value)) }));
  window.harness.shift = () => setParts(shifted);
  // The shifted model committed before this call returns, as a build's
  // answer is committed in its task.
  window.harness.shiftNow = () => flushSync(() => setParts(shifted));
  // Twice the size: the view refits in the same commit.
  window.harness.growNow = () => flushSync(() => setParts((old) => old.map((part) => ({ ...part, triangles: part.triangles.map((value) => value * 2) }))));
  window.harness.setActive = setActive;
  window.harness.loadSynthetic = (triangles) => setParts([syntheticPart(triangles)]);
  window.harness.rebuildSame = () => setParts((old) => old.map((part) => ({ ...part, triangles: new Float32Array(part.triangles) })));
  const onSelect = useCallback((part: ViewerPart | null) => {
    const key = part ? (part.editKey ?? part.name) : null;
    window.harness.selections.push(key);
    setSelected(key ?? undefined);
  }, []);
  return (
    <main className="main-content" style={{ display: 'grid', gap: 12, padding: 16 }}>
      <h1>Vùng xem 3D</h1>
      <div style={{ height: 520, display: 'flex' }}>
        <div style={{ flex: 1, display: 'flex' }}>
          <ModelViewer
            parts={parts}
            active={active}
            selectedPartKey={selected}
            onSelectPart={onSelect}
            onPrintLayout={(layout) => (window.harness.layout = layout ? summary(layout) : null)}
          />
        </div>
      </div>
      <p data-testid="selected">Đang chọn: {selected ?? 'không có'}</p>
      <button type="button" onClick={() => setExported(true)}>
        {exported ? 'Đã xuất STL' : 'Xuất STL'}
      </button>
      <button
        type="button"
        onClick={async () => {
          const bytes = write3mfProject([{ name: 'Móc khóa', plate: 0, parts: parts as never }], 'moc-khoa');
          window.harness.saved.push(await saveFile(bytes, 'moc-khoa.3mf', 'model/3mf'));
        }}
      >
        Xuất 3MF
      </button>
    </main>
  );
}

const KEPT_VIEWS = 20;

// Every view in a block of its own that is hidden, and its view inactive,
// unless it is the one shown: the frame's way with the studios.
function ViewsPage({ parts }: { parts: ViewerPart[] }) {
  const [shown, setShown] = useState(0);
  // Shown before this call returns, as a click on an app's tile is.
  window.harness.show = (view) => flushSync(() => setShown(view));
  return (
    <main className="main-content" style={{ padding: 16 }}>
      {Array.from({ length: KEPT_VIEWS }, (_, view) => (
        <div key={view} data-view={view} hidden={view !== shown}>
          <h1>Vùng xem {view + 1}</h1>
          <div style={{ height: 420, display: 'flex' }}>
            <ModelViewer parts={parts} active={view === shown} />
          </div>
        </div>
      ))}
    </main>
  );
}

function WidgetsPage() {
  const [document, setDocument] = useState({ values: { size: 40, name: 'An', on: true, tint: '#e8784c' } });
  const [revision, setRevision] = useState(0);
  const history = useEditHistory('doc', revision, document, setDocument);
  const schema = {
    version: 1 as const,
    groups: [
      {
        label: 'Kích thước',
        fields: [
          { path: 'values.size', label: 'Kích thước cạnh dài', type: 'number' as const, min: 10, max: 80 },
          { path: 'values.name', label: 'Tên', type: 'text' as const },
          { path: 'values.on', label: 'Có lỗ treo', type: 'boolean' as const },
          { path: 'values.tint', label: 'Màu thân', type: 'color' as const },
        ],
      },
    ],
  };
  const change = (path: string, value: unknown) => {
    setDocument((old) => ({ values: { ...old.values, [path.slice('values.'.length)]: value } }) as typeof old);
    setRevision((n) => n + 1);
  };
  return (
    <main className="main-content" style={{ display: 'grid', gap: 16, padding: 16 }}>
      <h1>Các điều khiển của studio</h1>
      <NumberSlider label="Độ dày" value={3} min={0} max={10} unit="mm" onChange={() => {}} />
      <label>
        Màu chữ <ColourInput value="#1d232b" onChange={() => {}} />
      </label>
      <label>
        Màu khe <ColourSelect color="#e8505b" defaultValue="1">
          <option value="1">Khe 1</option>
          <option value="2">Khe 2</option>
        </ColourSelect>
      </label>
      <HistoryButtons history={history} />
      <ResetButton onReset={() => change('values.size', 40)} />
      <ComponentInspector model="maker:photo" configuration={{ schema, document, onChange: change }}>
        <details data-configuration-tool="">
          <summary>Ảnh nguồn</summary>
          <p>Chưa có ảnh.</p>
        </details>
      </ComponentInspector>
      <TemplateFields fields={schema.groups[0].fields.slice(0, 1)} document={document} onChange={change} />
      <BuildConsole configuration={document} job={{ jobId: 'j', projectId: 'p', revision: 1, status: 'succeeded', formats: [], warnings: ['Kích thước cạnh dài gần giới hạn'] }} onFocusParameter={() => {}} fieldTable={[{ id: 'size', l: 'Kích thước cạnh dài' }]} />
    </main>
  );
}

async function start() {
  const root = createRoot(document.getElementById('root') as HTMLElement);
  if (new URLSearchParams(location.search).get('page') === 'widgets') {
    root.render(<StrictMode><WidgetsPage /></StrictMode>);
    window.harness.ready = true;
    return;
  }
  if (new URLSearchParams(location.search).get('page') === 'console') {
    root.render(<StrictMode><ConsolePage /></StrictMode>);
    window.harness.ready = true;
    return;
  }
  // "?fixture=<name>.kvtm" shows another container of the test pages.
  const wanted = new URLSearchParams(location.search).get('fixture') ?? '';
  const fixture = /^[a-z-]+\.kvtm$/.test(wanted) ? wanted : 'keychain.kvtm';
  const reply = await (await fetch('./' + fixture)).arrayBuffer();
  const decoded = readMakerContainer(reply);
  const parts = decoded.parts as ViewerPart[];
  window.harness.triangles = parts.reduce((sum, part) => sum + part.triangles.length / 9, 0);
  const views = new URLSearchParams(location.search).get('page') === 'views';
  root.render(<StrictMode>{views ? <ViewsPage parts={parts} /> : <ViewerPage initial={parts} />}</StrictMode>);
  window.harness.ready = true;
}

void start();
