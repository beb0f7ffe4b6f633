// The page's only client of the publisher's online service: it checks the
// connection at construction, signs every request with the access token
// (30 s time-out joined with the caller's abort signal), offers the job
// operations (submit, poll, cancel, mesh, artifact) with a digest check on
// every downloaded file, and remembers once whether the service builds
// preview-only jobs. `runServiceJob` is the job loop every studio uses.

export const CONNECTION_INVALID = 'Thông tin kết nối hoặc token không hợp lệ';
export const ADDRESS_INVALID = 'Địa chỉ máy chủ không hợp lệ';
export const REMOTE_NEEDS_HTTPS = 'Máy chủ từ xa phải dùng HTTPS';
export const SERVER_ERROR_PREFIX = 'Máy chủ trả lỗi ';
export const DIGEST_MISSING = 'Máy chủ không cung cấp hash bản in';
export const DIGEST_WRONG = 'File tải về sai hash, hãy tải lại';
// The web view's own words for a request that never got its answer ("Load
// failed", "Failed to fetch", "The operation timed out.") are English; the
// page says these instead.
export const SERVICE_UNREACHABLE = 'Không kết nối được máy chủ. Kiểm tra kết nối mạng rồi thử lại.';
export const SERVICE_TIMED_OUT = 'Máy chủ không trả lời kịp. Hãy thử lại.';
export const REPLY_UNREADABLE = 'Máy chủ trả dữ liệu không đọc được.';

export const REQUEST_TIMEOUT_MS = 30_000;
export const POLL_INTERVAL_MS = 300;
export const MIN_TOKEN_LENGTH = 24;

const LOCAL_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);
const FINAL_STATUSES = new Set(['succeeded', 'failed', 'cancelled']);

export interface Connection {
  url: string;
  token: string;
}

export interface ServiceJob {
  jobId: string;
  status: string;
  error?: string;
  formats?: string[];
  warnings?: unknown[];
  measurements?: unknown;
  artifact?: { sha256?: string; [member: string]: unknown };
  projectId?: string;
  revision?: number;
  [member: string]: unknown;
}

export type ServiceOperation = 'text-keychain' | 'maker' | 'image-assist' | 'keycap' | 'charm' | 'timetable';

export interface SubmitOptions {
  idempotencyKey?: string;
  operation?: ServiceOperation;
  previewOnly?: boolean;
  signal?: AbortSignal;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The checked address in its normalised text form, without a final "/".
function checkedAddress(text: string): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(ADDRESS_INVALID);
  }
  if (url.username || url.password || url.search || url.hash || text.includes('?') || text.includes('#')) {
    throw new Error(ADDRESS_INVALID);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error(ADDRESS_INVALID);
  if (url.protocol === 'http:' && !LOCAL_HOSTS.has(url.hostname)) throw new Error(REMOTE_NEEDS_HTTPS);
  return url.href.replace(/\/+$/, '');
}

export function checkConnection(value: unknown): Connection {
  if (!isObject(value) || typeof value.url !== 'string' || typeof value.token !== 'string') {
    throw new Error(CONNECTION_INVALID);
  }
  if (value.token.length < MIN_TOKEN_LENGTH) throw new Error(CONNECTION_INVALID);
  return { url: checkedAddress(value.url), token: value.token };
}

// One signal that aborts on the time-out or with the caller's signal.
function joinedSignal(signal: AbortSignal | undefined, timeoutMs: number): AbortSignal {
  const timeout = AbortSignal.timeout(timeoutMs);
  return signal ? AbortSignal.any([signal, timeout]) : timeout;
}

async function failureText(response: Response): Promise<string> {
  try {
    const body: unknown = await response.json();
    if (isObject(body) && typeof body.error === 'string' && body.error) return body.error;
  } catch {
    // not JSON: the status says it
  }
  return SERVER_ERROR_PREFIX + response.status;
}

// The page's sentence for a request or a reply body that failed on the
// way. A caller's own abort goes on as it came, so that the caller can tell
// it from a failure.
function transportFailure(failure: unknown, signal: AbortSignal | undefined): unknown {
  if (signal?.aborted) return failure;
  if (failure instanceof SyntaxError) return new Error(REPLY_UNREADABLE, { cause: failure });
  const name = (failure as { name?: unknown } | null)?.name;
  return new Error(name === 'TimeoutError' ? SERVICE_TIMED_OUT : SERVICE_UNREACHABLE, { cause: failure });
}

// Reads a success reply's body, failing with the page's sentences.
async function readBody<T>(read: () => Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  try {
    return await read();
  } catch (failure) {
    throw transportFailure(failure, signal);
  }
}

export async function sha256Hex(bytes: ArrayBuffer): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

export class ServiceClient {
  readonly connection: Connection;
  private previewCapability: boolean | undefined = undefined;
  private previewPending: Promise<boolean> | null = null;

  constructor(
    connection: unknown,
    private readonly fetcher: typeof fetch = (input, init) => fetch(input, init),
    private readonly timeoutMs: number = REQUEST_TIMEOUT_MS,
  ) {
    this.connection = checkConnection(connection);
  }

  async request(path: string, body?: unknown, signal?: AbortSignal): Promise<Response> {
    const headers: Record<string, string> = { Authorization: `Bearer ${this.connection.token}` };
    const init: RequestInit = { method: body === undefined ? 'GET' : 'POST', headers, signal: joinedSignal(signal, this.timeoutMs) };
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    let response: Response;
    try {
      response = await this.fetcher(this.connection.url + path, init);
    } catch (failure) {
      throw transportFailure(failure, signal);
    }
    if (!response.ok) throw new Error(await failureText(response));
    return response;
  }

  private async json(path: string, body?: unknown, signal?: AbortSignal): Promise<unknown> {
    const response = await this.request(path, body, signal);
    return readBody(() => response.json(), signal);
  }

  async catalog(signal?: AbortSignal): Promise<unknown> {
    const catalog = await this.json('/v1/catalog', undefined, signal);
    const capabilities = isObject(catalog) ? catalog.capabilities : undefined;
    this.previewCapability = isObject(capabilities) && capabilities.geometryPreview === true;
    return catalog;
  }

  supportsPreview(): Promise<boolean> {
    if (this.previewCapability !== undefined) return Promise.resolve(this.previewCapability);
    if (!this.previewPending) {
      this.previewPending = this.catalog()
        .then(() => this.previewCapability === true)
        .catch(() => {
          this.previewCapability = false;
          return false;
        })
        .finally(() => {
          this.previewPending = null;
        });
    }
    return this.previewPending;
  }

  async submit(projectId: string, revision: number, parameters: unknown, options: SubmitOptions = {}): Promise<ServiceJob> {
    const job: Record<string, unknown> = {
      schemaVersion: 1,
      projectId,
      revision,
      operation: options.operation ?? 'text-keychain',
      parameters,
      idempotencyKey: options.idempotencyKey ?? crypto.randomUUID(),
    };
    if (options.previewOnly && (await this.supportsPreview())) job.previewOnly = true;
    return (await this.json('/v1/jobs', job, options.signal)) as ServiceJob;
  }

  private jobPath(jobId: string): string {
    return '/v1/jobs/' + encodeURIComponent(jobId);
  }

  async poll(jobId: string, signal?: AbortSignal): Promise<ServiceJob> {
    return (await this.json(this.jobPath(jobId), undefined, signal)) as ServiceJob;
  }

  async cancel(jobId: string, signal?: AbortSignal): Promise<ServiceJob> {
    return (await this.json(this.jobPath(jobId) + '/cancel', {}, signal)) as ServiceJob;
  }

  async mesh(jobId: string, signal?: AbortSignal): Promise<unknown> {
    return this.json(this.jobPath(jobId) + '/mesh', undefined, signal);
  }

  // The file's bytes, only after their SHA-256 matches the digest that the
  // service gives (the header, or for STL the job's artifact record).
  async artifact(job: ServiceJob, format: string, signal?: AbortSignal): Promise<ArrayBuffer> {
    const response = await this.request(
      this.jobPath(job.jobId) + '/artifact?format=' + encodeURIComponent(format),
      undefined,
      signal,
    );
    let expected = response.headers.get('X-Artifact-SHA256');
    if (!expected && format === 'stl' && typeof job.artifact?.sha256 === 'string') expected = job.artifact.sha256;
    if (!expected) throw new Error(DIGEST_MISSING);
    const bytes = await readBody(() => response.arrayBuffer(), signal);
    if ((await sha256Hex(bytes)) !== expected.trim().toLowerCase()) throw new Error(DIGEST_WRONG);
    return bytes;
  }
}

export function isFinalStatus(status: string): boolean {
  return FINAL_STATUSES.has(status);
}

export interface JobLoopOptions {
  operation: ServiceOperation;
  projectId: string;
  revision: number;
  parameters: unknown;
  previewOnly?: boolean;
  // True once the studio's request has been replaced (newer build, other
  // connection, page closing).
  superseded: () => boolean;
  // Each submitted or polled record, as the studio shows it.
  onJob?: (job: ServiceJob) => void;
  // Whether to cancel the job when it is superseded while polling.
  cancelWhenSuperseded?: boolean;
  cancelledText?: string;
  // When given, a superseded request fails with these texts instead of
  // answering null: `submitted` when it was replaced before its first poll,
  // `polling` when it was replaced while the job was being followed.
  supersededTexts?: SupersededTexts;
  wait?: (ms: number) => Promise<void>;
}

export interface SupersededTexts {
  submitted: string;
  polling: string;
}

export const JOB_CANCELLED_TEXT = 'Đã hủy';
// What the text and maker studios say of a browser job that ended without a reason.
export const STUDIO_JOB_CANCELLED_TEXT = 'Job đã hủy';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Submits a job and polls it until it ends. Answers the succeeded job, or
// null when the request was superseded (the job is then cancelled where
// asked); a job that ends otherwise fails with its error.
export async function runServiceJob(client: ServiceClient, options: JobLoopOptions): Promise<ServiceJob | null> {
  const wait = options.wait ?? sleep;
  let job = await client.submit(options.projectId, options.revision, options.parameters, {
    operation: options.operation,
    previewOnly: options.previewOnly,
  });
  const stop = (text: keyof SupersededTexts): null => {
    if (options.supersededTexts) throw new Error(options.supersededTexts[text]);
    return null;
  };
  if (options.superseded()) {
    void client.cancel(job.jobId).catch(() => {});
    return stop('submitted');
  }
  options.onJob?.(job);
  while (!isFinalStatus(job.status)) {
    await wait(POLL_INTERVAL_MS);
    if (!options.superseded()) job = await client.poll(job.jobId);
    if (options.superseded()) {
      if (options.cancelWhenSuperseded) void client.cancel(job.jobId).catch(() => {});
      return stop('polling');
    }
    options.onJob?.(job);
  }
  if (job.status !== 'succeeded') throw new Error(job.error || options.cancelledText || JOB_CANCELLED_TEXT);
  return job;
}
