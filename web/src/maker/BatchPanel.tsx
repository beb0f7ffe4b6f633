// "Bộ ảnh / xuất hàng loạt": the studio's product settings and joined text
// applied to up to 20 pictures, each stored as a design, built and exported,
// and everything saved as one ZIP archive.
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { errorText, invokeCommand, saveFile } from '../native/bridge';
import { buildLocalMaker, cancelLocalMaker, exportLocalMaker, exportStl, releaseLocalMaker, type Connection, type StudioJob } from '../native/builders';
import { batchStatus, readBatch, runBatch, BATCH_STOPPED, type BatchEntry } from './batch';
import { exportReplyBytes } from './makerLogic';
import type { MakerDocument, Picture } from './makerDocument';

export interface BatchPanelProps {
  doc: MakerDocument;
  connection: Connection | null;
  desktop: boolean;
  busy: boolean;
  resolution: number;
  readPicture: (file: File, resolution: number) => Promise<Picture>;
  onBusy: (busy: boolean) => void;
  onError: (message: string) => void;
}

const NO_SERVICE = 'Chưa kết nối dịch vụ dựng mô hình.';

// The stored design record of a batch design, so that it shows in the production library.
async function storeDesign(design: MakerDocument): Promise<void> {
  const record = { kind: 'maker', id: design.id, revision: design.revision, name: design.fileName, updatedAt: new Date().toISOString(), document: design };
  await invokeCommand('checkpoint_design', { record } as never);
}

export function BatchPanel({ doc, connection, desktop, busy, resolution, readPicture, onBusy, onError }: BatchPanelProps) {
  const [list, setList] = useState<BatchEntry[]>([]);
  const [status, setStatus] = useState('');
  const [job, setJob] = useState<StudioJob | null>(null);
  const [running, setRunning] = useState(false);
  const counter = useRef(0);
  const mounted = useRef(true);
  const nativeJob = useRef<string | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      counter.current += 1;
      if (nativeJob.current) void cancelLocalMaker(nativeJob.current).catch(() => {});
    };
  }, []);
  // A new service connection clears the batch job.
  useEffect(() => setJob(null), [connection]);

  const choose = async (e: ChangeEvent<HTMLInputElement>) => {
    const files = Array.from(e.target.files ?? []);
    e.target.value = '';
    if (files.length === 0) return;
    try {
      const next = await readBatch(files, (file) => readPicture(file, resolution));
      setList(next);
      setStatus('');
    } catch (failure) {
      onError(errorText(failure));
    }
  };

  const start = async () => {
    if (!connection || list.length === 0 || busy) return;
    const ticket = ++counter.current;
    onBusy(true);
    setRunning(true);
    onError('');
    const current = () => mounted.current && counter.current === ticket;
    try {
      if (!desktop) throw new Error(NO_SERVICE);
      const archive = await runBatch(doc, list, Boolean((doc.layers as { flip?: unknown }).flip), {
        store: storeDesign,
        newId: () => crypto.randomUUID(),
        current,
        status: (text, jobId, design) => {
          if (!current() || !jobId || !design) return;
          nativeJob.current = jobId;
          setStatus(text);
          setJob({ source: 'native', jobId, projectId: design.id, revision: design.revision, status: 'running', formats: ['stl', '3mf', 'svg'] });
        },
        build: async (design, jobId) => {
          const request = { mode: design.mode, machine: design.machine, values: design.values, image: design.source, edits: [], text: design.text, layers: design.layers };
          try {
            const reply = (await buildLocalMaker({ connection, request, projectId: design.id, jobId })) as { parts?: { triangles: ArrayLike<number> }[] };
            return { parts: reply.parts ?? [] };
          } finally {
            if (nativeJob.current === jobId) nativeJob.current = null;
          }
        },
        exportFile: async (format, design, buildJobId, parts) => {
          if (format === 'stl') return exportReplyBytes(await exportStl('stl', parts as never, true, () => Promise.reject(new Error(NO_SERVICE))));
          const jobId = crypto.randomUUID();
          nativeJob.current = jobId;
          try {
            return exportReplyBytes(await exportLocalMaker({ connection, projectId: design.id, snapshotKey: buildJobId, jobId, format }));
          } finally {
            if (nativeJob.current === jobId) nativeJob.current = null;
          }
        },
        release: (design) => releaseLocalMaker(connection, design.id),
      });
      if (!current()) throw new Error(BATCH_STOPPED);
      const saved = await saveFile(archive.bytes, archive.name, 'application/zip');
      if (current() && saved !== null) setStatus(`Đã xuất ${list.length} ảnh; thiết kế nằm trong thư viện sản xuất.`);
    } catch (failure) {
      if (current()) onError(errorText(failure, 'Không thực hiện được thao tác'));
    } finally {
      if (current()) {
        onBusy(false);
        setRunning(false);
        setJob(null);
      }
    }
  };

  const stop = () => {
    counter.current += 1;
    if (nativeJob.current) void cancelLocalMaker(nativeJob.current).catch(() => {});
    onBusy(false);
    setRunning(false);
    setJob(null);
  };

  return (
    <details className="batch-panel" data-testid="batch-panel" data-section="batch">
      <summary>Bộ ảnh / xuất hàng loạt</summary>
      <label className="file-button" aria-disabled={busy || undefined}>
        <span className="file-button-label">Ảnh Maker hàng loạt</span>
        <span className="file-button-face" aria-hidden="true">
          Chọn tệp…
        </span>
        <input
          type="file"
          multiple
          className="visually-hidden"
          data-testid="batch-pictures"
          accept="image/png,image/jpeg,image/webp,image/svg+xml,.svg"
          disabled={busy}
          onChange={(e) => void choose(e)}
        />
      </label>
      <p role="status" data-testid="batch-status">
        {status || batchStatus(list)}
      </p>
      <button type="button" data-testid="batch-run" disabled={!connection || list.length === 0 || busy} onClick={() => void start()}>
        Dựng và xuất cả bộ ZIP
      </button>
      {busy && running && job && (
        <button type="button" onClick={stop}>
          Hủy bộ ảnh
        </button>
      )}
    </details>
  );
}
