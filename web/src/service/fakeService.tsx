// A small in-memory online service for tests, behind the real
// `ServiceClient`: jobs run for two polls, then succeed with one triangle;
// its STL is served with its digest. `Connected` holds a client as the
// page's service.
import { useEffect, type ReactNode } from 'react';
import { useServiceContext } from '../settings/ServiceContext';
import { ServiceClient, sha256Hex } from './serviceClient';

export interface FakeJob {
  jobId: string;
  operation: string;
  status: string;
  polls: number;
  body: Record<string, unknown>;
}

export class FakeService {
  jobs = new Map<string, FakeJob>();
  requests: { method: string; path: string }[] = [];
  stl = new Uint8Array([7, 7, 7, 7]);
  // When set, every job ends failed with this error where it would succeed.
  failWith: string | null = null;
  // When set, files wait to be served until `serveFiles` (an export on its way).
  holdFiles = false;
  private heldFiles: (() => void)[] = [];

  serveFiles() {
    this.holdFiles = false;
    for (const serve of this.heldFiles.splice(0)) serve();
  }

  fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = new URL(String(input));
    const method = init?.method ?? 'GET';
    this.requests.push({ method, path: url.pathname + url.search });
    const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
    if (url.pathname === '/v1/catalog') return json({ capabilities: { geometryPreview: true } });
    if (url.pathname === '/v1/jobs' && method === 'POST') {
      const body = JSON.parse(String(init?.body));
      const job: FakeJob = { jobId: `job-${this.jobs.size + 1}`, operation: body.operation, status: 'queued', polls: 0, body };
      this.jobs.set(job.jobId, job);
      return json(this.record(job), 202);
    }
    const [, , , id, action] = url.pathname.split('/');
    const job = this.jobs.get(id);
    if (!job) return json({ error: 'Không tìm thấy job' }, 404);
    if (action === 'cancel') {
      if (job.status !== 'succeeded') job.status = 'cancelled';
      return json(this.record(job));
    }
    if (action === 'mesh') return json({ parts: [{ name: 'Chữ', color: '#ffd93b', triangles: [0, 0, 0, 1, 0, 0, 0, 1, 0] }] });
    if (action === 'artifact') {
      if (this.holdFiles) await new Promise<void>((serve) => this.heldFiles.push(serve));
      const digest = await sha256Hex(this.stl.slice().buffer);
      return new Response(this.stl.slice(), { status: 200, headers: { 'X-Artifact-SHA256': digest } });
    }
    if (job.status !== 'cancelled' && ++job.polls >= 2) job.status = this.failWith === null ? 'succeeded' : 'failed';
    else if (job.status === 'queued') job.status = 'running';
    return json(this.record(job));
  };

  record(job: FakeJob) {
    const body = job.body as { projectId: string; revision: number };
    return {
      jobId: job.jobId,
      status: job.status,
      projectId: body.projectId,
      revision: body.revision,
      formats: job.status === 'succeeded' ? (job.operation === 'timetable' ? ['stl', '3mf'] : ['stl', '3mf', 'svg']) : [],
      ...(job.status === 'failed' ? { error: this.failWith } : {}),
      warnings: [],
      measurements: { rong: 1, cao: 1, day: 1 },
    };
  }
}

export function Connected({ client, children }: { client: ServiceClient; children?: ReactNode }) {
  const { service, setService } = useServiceContext();
  useEffect(() => setService(client), [client, setService]);
  return service ? children : null;
}

export function fakeClient(fake: FakeService): ServiceClient {
  return new ServiceClient({ url: 'http://127.0.0.1:4318', token: 't'.repeat(32) }, fake.fetch);
}
