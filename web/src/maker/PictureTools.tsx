// The picture panels of the maker studio's block "Tạo & xử lý ảnh": the
// picture tools (upscaling and cut-out on the working picture, through the
// native picture commands) and image generation through the outside
// service's frame page, with prompts saved on the computer.
import { useEffect, useRef, useState, type MouseEvent, useId } from 'react';
import { errorText, invokeCommand, saveJsonFile } from '../native/bridge';
import type { Connection } from '../native/builders';
import { runServiceJob, type ServiceClient } from '../service/serviceClient';
import { FileButton } from '../studio/inputs';
import type { Picture } from './makerDocument';
import {
  addPrompt,
  addSamPoint,
  canProcess,
  modelMissingText,
  processBlocker,
  checkPuterRequest,
  checkResultPicture,
  importPrompts,
  isPuterReply,
  loadStoredPrompts,
  normalisePrompts,
  promptLabel,
  puterFrameAddress,
  puterReplyFile,
  MAX_SAM_POINTS,
  PICTURE_ACTIONS,
  PICTURE_TOOLS_NOTE,
  PROCESS_FAILED,
  PROMPTS_KEY,
  PUTER_MODELS,
  PUTER_SANDBOX,
  type ImageSource,
  type PictureAction,
  type SamPoint,
  type SavedPrompt,
} from './pictureTools';

const NO_SERVICE = 'Chưa kết nối dịch vụ dựng mô hình.';

export interface PictureToolsPanelProps {
  picture: Picture | null;
  pictureUrl: string;
  connection: Connection | null;
  desktop: boolean;
  // The online service's client, for the browser road.
  client?: ServiceClient | null;
  disabled: boolean;
  // The working resolution in force, in px.
  resolution: number;
  onApply: (result: ImageSource) => void;
}

export function PictureToolsPanel({ picture, pictureUrl, connection, desktop, client = null, disabled, resolution, onApply }: PictureToolsPanelProps) {
  const [action, setAction] = useState<PictureAction>('scale2x');
  const [label, setLabel] = useState<0 | 1>(1);
  const [points, setPoints] = useState<SamPoint[]>([]);
  const [running, setRunning] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [error, setError] = useState('');
  const counter = useRef(0);
  const nativeJob = useRef<string | null>(null);
  const browserJob = useRef<{ client: ServiceClient; jobId: string } | null>(null);
  // The running job as the panel shows it: "Hủy xử lý ảnh" appears once
  // there is a job to cancel, on either road.
  const [shownJob, setShownJob] = useState<string | null>(null);
  const mounted = useRef(true);
  const cancelBrowserJob = () => {
    const held = browserJob.current;
    browserJob.current = null;
    if (held) void held.client.cancel(held.jobId).catch(() => {});
    if (mounted.current && !nativeJob.current) setShownJob(null);
  };

  // A new picture or service supersedes the run; a native job stays held until its reply.
  useEffect(() => {
    counter.current += 1;
    const held = nativeJob.current;
    if (held) void invokeCommand('cancel_local_image', { jobId: held }).catch(() => {});
    cancelBrowserJob();
    setPoints([]);
    setRunning(!!held);
    setCancelling(!!held);
  }, [picture, connection]);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      counter.current += 1;
      const held = nativeJob.current;
      if (held) void invokeCommand('cancel_local_image', { jobId: held }).catch(() => {});
      cancelBrowserJob();
    };
  }, []);

  const state = { busy: disabled, running, connected: !!connection, picture, action, points, resolution };
  const enabled = canProcess(state);
  const blocker = processBlocker(state);
  const blockerId = useId();

  const run = async () => {
    if (!enabled || !picture || !connection) return;
    const ticket = ++counter.current;
    setError('');
    if (!desktop && !client) {
      setError(NO_SERVICE);
      return;
    }
    const jobId = crypto.randomUUID();
    if (desktop) {
      nativeJob.current = jobId;
      setShownJob(jobId);
    }
    setRunning(true);
    try {
      let reply: unknown;
      if (desktop) {
        const args: Record<string, unknown> = { connection, action, image: picture, jobId };
        if (action === 'sam') args.points = points;
        reply = await invokeCommand('process_local_image', args as never);
      } else {
        const service = client as ServiceClient;
        const parameters: Record<string, unknown> = { action, image: picture };
        if (action === 'sam') parameters.points = points;
        const job = await runServiceJob(service, {
          operation: 'image-assist',
          projectId: crypto.randomUUID(),
          revision: 0,
          parameters,
          superseded: () => !mounted.current || counter.current !== ticket,
          onJob: (j) => {
            browserJob.current = { client: service, jobId: j.jobId };
            if (mounted.current && counter.current === ticket) setShownJob(j.jobId);
          },
          cancelWhenSuperseded: true,
          cancelledText: 'Đã hủy',
        });
        if (!job) return;
        reply = ((await service.mesh(job.jobId)) as { preview?: unknown } | null)?.preview;
      }
      if (mounted.current && counter.current === ticket) onApply(checkResultPicture(reply));
    } catch (failure) {
      if (mounted.current && counter.current === ticket) setError(modelMissingText(errorText(failure, PROCESS_FAILED, { useCommandMessage: true })));
    } finally {
      if (mounted.current && (counter.current === ticket || nativeJob.current === jobId)) {
        nativeJob.current = null;
        browserJob.current = null;
        setShownJob(null);
        setRunning(false);
        setCancelling(false);
      }
    }
  };

  const cancel = () => {
    counter.current += 1;
    if (browserJob.current) {
      cancelBrowserJob();
      setRunning(false);
      return;
    }
    const held = nativeJob.current;
    if (!held) return;
    setCancelling(true);
    void invokeCommand('cancel_local_image', { jobId: held }).catch(() => {});
  };

  const pick = (e: MouseEvent<HTMLImageElement>) => {
    if (!picture || running) return;
    const rect = e.currentTarget.getBoundingClientRect();
    setPoints((list) => addSamPoint(list, { x: e.clientX - rect.left, y: e.clientY - rect.top, shownWidth: rect.width, shownHeight: rect.height }, picture, label));
  };

  return (
    <details className="picture-tools" data-testid="picture-tools" open>
      <summary>Làm nét và tách nền AI</summary>
      <label>
        Chế độ xử lý ảnh
        <select value={action} disabled={running} onChange={(e) => setAction(e.target.value as PictureAction)}>
          {PICTURE_ACTIONS.map((a) => (
            <option key={a.id} value={a.id}>
              {a.label}
            </option>
          ))}
        </select>
      </label>
      {action === 'sam' && picture && (
        <div className="sam-points">
          <label>
            Loại điểm chọn
            <select value={label} onChange={(e) => setLabel(Number(e.target.value) as 0 | 1)}>
              <option value={1}>Giữ vật thể</option>
              <option value={0}>Loại nền</option>
            </select>
          </label>
          <div className="sam-picture" style={{ position: 'relative', display: 'inline-block' }}>
            <img src={pictureUrl} alt="Chọn điểm giữ vật thể và loại nền" onClick={pick} style={{ maxWidth: '100%', display: 'block' }} />
            {points.map((p, i) => (
              <span
                key={i}
                aria-hidden="true"
                style={{
                  position: 'absolute',
                  left: `${((p.x + 0.5) / picture.width) * 100}%`,
                  top: `${((p.y + 0.5) / picture.height) * 100}%`,
                  width: 8,
                  height: 8,
                  marginLeft: -4,
                  marginTop: -4,
                  borderRadius: 4,
                  background: p.label === 1 ? '#38bb7b' : '#ee6262',
                  pointerEvents: 'none',
                }}
              />
            ))}
          </div>
          <p data-testid="sam-count">{`${points.length} / ${MAX_SAM_POINTS} điểm`}</p>
          <button type="button" onClick={() => setPoints([])} disabled={running || points.length === 0}>
            Xóa điểm chọn
          </button>
        </div>
      )}
      <button type="button" data-testid="picture-process" disabled={!enabled} aria-describedby={blocker ? blockerId : undefined} onClick={() => void run()}>
        {cancelling ? 'Đang huỷ xử lý…' : running ? 'Đang xử lý ảnh…' : 'Xử lý ảnh'}
      </button>
      {blocker && (
        <p id={blockerId} className="note" data-testid="picture-process-why">
          {blocker}
        </p>
      )}
      {running && shownJob && (
        <button type="button" disabled={cancelling} onClick={cancel}>
          Hủy xử lý ảnh
        </button>
      )}
      {error && (
        <p role="alert" data-testid="picture-tools-error">
          {error}
        </p>
      )}
      <p className="note">{PICTURE_TOOLS_NOTE}</p>
    </details>
  );
}

// ---- Image generation ---------------------------------------------------------

export interface PuterPanelProps {
  connection: Connection | null;
  documentId: string;
  onPictureFile: (file: File) => Promise<void> | void;
}

function readDataUrl(file: File): Promise<string> {
  return new Promise((done, fail) => {
    const reader = new FileReader();
    reader.onload = () => done(String(reader.result));
    reader.onerror = () => fail(reader.error);
    reader.readAsDataURL(file);
  });
}

export function PuterPanel({ connection, documentId, onPictureFile }: PuterPanelProps) {
  const [prompt, setPrompt] = useState('');
  const [model, setModel] = useState('');
  const [reference, setReference] = useState<string | null>(null);
  const [frame, setFrame] = useState<{ url: string; origin: string } | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [message, setMessage] = useState('');
  const [error, setError] = useState('');
  const [prompts, setPrompts] = useState<SavedPrompt[]>(() => loadStoredPrompts(window.localStorage));
  const counter = useRef(0);
  const frameRef = useRef<HTMLIFrameElement | null>(null);
  const outgoing = useRef<Record<string, unknown> | null>(null);
  const state = useRef({ pending, frame });
  state.current = { pending, frame };

  // A new document or service drops the pending request silently.
  useEffect(() => {
    counter.current += 1;
    setPending(null);
    setFrame(null);
    outgoing.current = null;
  }, [documentId, connection]);

  useEffect(() => {
    const listen = (event: MessageEvent) => {
      const { pending: requestId, frame: open } = state.current;
      const target = frameRef.current?.contentWindow ?? null;
      if (!open || !isPuterReply(event, { window: target, origin: open.origin, requestId })) return;
      const ticket = counter.current;
      void (async () => {
        try {
          const file = puterReplyFile(event.data as { image?: unknown; error?: unknown }, Date.now());
          await onPictureFile(file);
          if (counter.current === ticket) setMessage('Puter đã trả ảnh về Maker.');
        } catch (failure) {
          if (counter.current === ticket) {
            // The frame it pointed to closes: the failure is what is left to say.
            setMessage('');
            setError(errorText(failure, 'Không nhận được ảnh'));
          }
        } finally {
          if (counter.current === ticket) {
            setPending(null);
            setFrame(null);
            outgoing.current = null;
          }
        }
      })();
    };
    window.addEventListener('message', listen);
    return () => window.removeEventListener('message', listen);
  }, [onPictureFile]);

  const post = () => {
    const target = frameRef.current?.contentWindow;
    if (target && outgoing.current && frame) target.postMessage(outgoing.current, frame.origin);
  };

  const prepare = () => {
    setError('');
    setMessage('');
    try {
      if (!connection) return;
      const address = puterFrameAddress(connection.url, window.location.origin);
      const request = checkPuterRequest({ prompt, ...(model ? { model } : {}), ...(reference ? { reference } : {}) });
      const requestId = crypto.randomUUID();
      counter.current += 1;
      outgoing.current = { type: 'kvt:puter-generate', prompt: request.prompt, model: request.model ?? '', reference: request.reference ?? null, requestId };
      setPending(requestId);
      setMessage('Bấm Tiếp tục với Puter ở khung bên dưới để đăng nhập/tạo ảnh.');
      if (frame && frame.url === address.url) post();
      else setFrame(address);
    } catch (failure) {
      setError(errorText(failure, 'Mô tả không hợp lệ'));
    }
  };

  const stop = () => {
    counter.current += 1;
    setPending(null);
    setFrame(null);
    outgoing.current = null;
    setMessage('Đã dừng nhận ảnh.');
  };

  const pickReference = async (file: File) => {
    setError('');
    if (!/^image\/(png|jpeg|webp)$/.test(file.type) || file.size > 4_194_304) {
      setError('Ảnh tham chiếu PNG/JPEG/WebP tối đa 4 MB');
      return;
    }
    let url: string;
    try {
      url = await readDataUrl(file);
    } catch {
      // The reader's own failure (a DOMException) is English.
      setError('Không đọc được ảnh tham chiếu');
      return;
    }
    try {
      checkPuterRequest({ prompt: prompt.trim() ? prompt : 'reference', reference: url });
      setReference(url);
    } catch (failure) {
      setError(errorText(failure, 'Không đọc được ảnh tham chiếu'));
    }
  };

  const store = (next: SavedPrompt[], done?: string) => {
    try {
      window.localStorage.setItem(PROMPTS_KEY, JSON.stringify(next));
      setPrompts(next);
      if (done) setMessage(done);
    } catch {
      setError('Không ghi được bộ nhớ prompt; danh sách chưa thay đổi.');
    }
  };

  const importFile = async (file: File) => {
    try {
      if (file.size > 2_097_152) throw new Error('Danh sách vượt 2 MB');
      store(importPrompts(normalisePrompts(prompts), JSON.parse(await file.text())));
    } catch (failure) {
      setError(errorText(failure, 'Không đọc được prompt'));
    }
  };

  return (
    <details className="puter-panel" data-testid="puter-panel" open>
      <summary>Tạo ảnh AI · Puter</summary>
      <label>
        Mô tả ảnh AI
        <textarea value={prompt} maxLength={4000} onChange={(e) => setPrompt(e.target.value)} />
      </label>
      <label>
        Model ảnh Puter
        <input list="puter-models" value={model} maxLength={120} placeholder="Để trống: model mặc định của Puter" onChange={(e) => setModel(e.target.value)} />
        <datalist id="puter-models">
          {PUTER_MODELS.map((m) => (
            <option key={m} value={m} />
          ))}
        </datalist>
      </label>
      <FileButton label="Ảnh tham chiếu AI" accept="image/png,image/jpeg,image/webp" onFile={(f) => void pickReference(f)} />
      {reference && (
        <button type="button" onClick={() => setReference(null)}>
          Bỏ ảnh tham chiếu AI
        </button>
      )}
      <button type="button" data-testid="puter-prepare" disabled={!connection || !prompt.trim() || !!pending} onClick={prepare}>
        Chuẩn bị tạo ảnh Puter
      </button>
      {pending && (
        <button type="button" onClick={stop}>
          Dừng nhận ảnh
        </button>
      )}
      {!connection && <p className="note">{NO_SERVICE}</p>}
      {frame && (
        <iframe
          ref={frameRef}
          title="Khung tạo ảnh Puter"
          src={frame.url}
          sandbox={PUTER_SANDBOX}
          style={{ width: '100%', height: 240, border: 0 }}
          onLoad={post}
        />
      )}
      {message && <p role="status">{message}</p>}
      {error && (
        <p role="alert" data-testid="puter-error">
          {error}
        </p>
      )}
      <button type="button" disabled={!prompt.trim()} onClick={() => {
        try {
          store(addPrompt(prompts, prompt, Date.now()), 'Đã lưu prompt trên máy.');
        } catch (failure) {
          setError(errorText(failure));
        }
      }}>
        Lưu prompt
      </button>
      <button type="button" disabled={prompts.length === 0} onClick={() => void saveJsonFile(prompts, 'puter-prompts.json').catch((f) => setError(errorText(f, 'Không xuất được prompt')))}>
        Xuất prompt
      </button>
      <FileButton label="Nhập prompt" accept=".json,application/json" onFile={(f) => void importFile(f)} />
      <details>
        <summary>{`Prompt đã lưu (${prompts.length})`}</summary>
        <ul className="saved-prompts">
          {prompts.map((p, i) => (
            <li key={p.text}>
              <button type="button" onClick={() => setPrompt(p.text)}>
                {promptLabel(p.text)}
              </button>
              <button type="button" aria-label={`Bỏ prompt ${i + 1}`} onClick={() => store(prompts.filter((_, j) => j !== i))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      </details>
      <p className="note">Puter chỉ nhận mô tả và ảnh tham chiếu đã chọn khi bạn bấm tiếp tục. Đăng nhập/quota tại Puter; ảnh trả về có thể chỉnh và dựng bằng Maker.</p>
    </details>
  );
}
