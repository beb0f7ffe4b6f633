// "Bộ ảnh / xuất hàng loạt": the studio's product settings and joined text
// applied to up to 20 pictures, each stored as a design, built and exported,
// and everything saved as one ZIP archive.
import { useEffect, useRef, useState, type ChangeEvent, type MutableRefObject } from 'react';
import { errorText, saveFile } from '../native/bridge';
import { buildLocalMaker, cancelLocalMaker, exportLocalMaker, exportStl, releaseLocalMaker, type Connection, type StudioJob } from '../native/builders';
import { checkpointDesign } from '../designs/designStore';
import { runServiceJob, type ServiceClient, type ServiceJob } from '../service/serviceClient';
import { meshParts } from '../service/onlineBuild';
import { batchStatus, readBatch, runBatch, BATCH_STOPPED, type BatchEntry } from './batch';
import { exportReplyBytes } from './makerLogic';
import type { MakerDocument, Picture } from './makerDocument';

export interface BatchPanelProps {
  doc: MakerDocument;
  connection: Connection | null;
  desktop: boolean;
  // The online service's client, for the browser road.
  client?: ServiceClient | null;
  busy: boolean;
  resolution: number;
  readPicture: (file: File, resolution: number) => Promise<Picture>;
  onBusy: (busy: boolean) => void;
  onError: (message: string) => void;
  // The studio's native job slot: a batch's build or export is the studio's
  // one registered job, which "Hủy", an edit or leaving the page cancels.
  nativeJob: MutableRefObject<string | null>;
}

const NO_SERVICE = 'Chưa kết nối dịch vụ dựng mô hình.';

export function BatchPanel({ doc, connection, desktop, client = null, busy, resolution, readPicture, onBusy, onError, nativeJob }: BatchPanelProps) {
  const [list, setList] = useState<BatchEntry[]>([]);
  const [status, setStatus] = useState('');
  const [job, setJob] = useState<StudioJob | null>(null);
  const [running, setRunning] = useState(false);
  const counter = useRef(0);
  const mounted = useRef(true);
  const browserJob = useRef<{ client: ServiceClient; job: ServiceJob } | null>(null);

  // The studio cancels its native job as it goes; the service's job is the panel's own.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      counter.current += 1;
      if (browserJob.current) void browserJob.current.client.cancel(browserJob.current.job.jobId).catch(() => {});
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
      if (!desktop && !client) throw new Error(NO_SERVICE);
      // The browser road's build of each design, by its job.
      const online = new Map<string, ServiceJob>();
      const archive = await runBatch(doc, list, Boolean((doc.layers as { flip?: unknown }).flip), {
        store: (design) => checkpointDesign('maker', design),
        newId: () => crypto.randomUUID(),
        current,
        status: (text, jobId, design) => {
          if (!current() || !jobId || !design) return;
          nativeJob.current = jobId;
          setStatus(text);
          setJob({ source: 'native', jobId, projectId: design.id, revision: design.revision, status: 'running', formats: [] });
        },
        build: async (design, jobId) => {
          const request = { mode: design.mode, machine: design.machine, values: design.values, image: design.source, edits: [], text: design.text, layers: design.layers };
          if (!desktop) {
            const service = client as ServiceClient;
            const job = await runServiceJob(service, {
              operation: 'maker',
              projectId: design.id,
              revision: design.revision,
              parameters: request,
              superseded: () => !current(),
              onJob: (j) => {
                browserJob.current = { client: service, job: j };
                if (current()) setJob({ ...j, projectId: design.id, revision: design.revision, formats: j.formats ?? ['stl', '3mf', 'svg'] } as StudioJob);
              },
              cancelWhenSuperseded: true,
              cancelledText: 'Đã hủy',
            }).catch((failure) => {
              throw new Error(`${design.fileName}: ${errorText(failure, 'Đã hủy')}`);
            });
            browserJob.current = null;
            if (!job) throw new Error(BATCH_STOPPED);
            online.set(design.id, job);
            return { parts: meshParts(await service.mesh(job.jobId)) as never, artifact: job.artifact };
          }
          try {
            const reply = (await buildLocalMaker({ connection, request, projectId: design.id, jobId })) as { parts?: { triangles: ArrayLike<number> }[] };
            return { parts: reply.parts ?? [] };
          } finally {
            if (nativeJob.current === jobId) nativeJob.current = null;
          }
        },
        exportFile: async (format, design, buildJobId, parts) => {
          const job = online.get(design.id);
          if (job) return new Uint8Array(await (client as ServiceClient).artifact(job, format));
          if (format === 'stl') return exportReplyBytes(await exportStl('stl', parts as never, true, () => Promise.reject(new Error(NO_SERVICE))));
          const jobId = crypto.randomUUID();
          nativeJob.current = jobId;
          try {
            return exportReplyBytes(await exportLocalMaker({ connection, projectId: design.id, snapshotKey: buildJobId, jobId, format }));
          } finally {
            if (nativeJob.current === jobId) nativeJob.current = null;
          }
        },
        release: (design) => (desktop ? releaseLocalMaker(connection, design.id) : Promise.resolve()),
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
    if (browserJob.current) void browserJob.current.client.cancel(browserJob.current.job.jobId).catch(() => {});
    browserJob.current = null;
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
