// One build on the online road, as every studio runs it: the job submitted
// with its operation (preview-only asked), polled every 300 ms, cancelled
// at the service when the studio's request is superseded, then its mesh
// with the parts' triangles as 32-bit floats, as the native road gives
// them. Also the studio's job record of a service job, and the refusal of
// fonts that only the desktop builders can read.
import { MODEL_MESH_INVALID, type StudioJob } from '../native/builders';
import { runServiceJob, type ServiceClient, type ServiceJob, type ServiceOperation, type SupersededTexts } from './serviceClient';

export const INSTALLED_FONT_REFUSED = 'Font trên máy cần bộ dựng trực tiếp trong ứng dụng desktop.';

export interface OnlineBuild {
  job: ServiceJob;
  reply: Record<string, unknown>;
}

export interface OnlineBuildCall {
  operation: ServiceOperation;
  projectId: string;
  revision: number;
  parameters: unknown;
  // True once the studio's request has been replaced.
  superseded: () => boolean;
  onJob?: (job: ServiceJob) => void;
  previewOnly?: boolean;
  cancelledText?: string;
  supersededTexts?: SupersededTexts;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function meshParts(mesh: unknown): Record<string, unknown>[] {
  if (!isObject(mesh) || !Array.isArray(mesh.parts)) throw new Error(MODEL_MESH_INVALID);
  return mesh.parts.map((part) => {
    if (!isObject(part) || typeof part.name !== 'string' || typeof part.color !== 'string' || !Array.isArray(part.triangles)) {
      throw new Error(MODEL_MESH_INVALID);
    }
    const t = part.triangles as unknown[];
    if (t.length === 0 || t.length % 9 !== 0 || !t.every((v) => typeof v === 'number' && Number.isFinite(v))) {
      throw new Error(MODEL_MESH_INVALID);
    }
    return { ...part, triangles: Float32Array.from(t as number[]) };
  });
}

// Answers null when the request was superseded on the way.
export async function buildOnline(client: ServiceClient, call: OnlineBuildCall): Promise<OnlineBuild | null> {
  const job = await runServiceJob(client, {
    operation: call.operation,
    projectId: call.projectId,
    revision: call.revision,
    parameters: call.parameters,
    previewOnly: call.previewOnly ?? true,
    superseded: call.superseded,
    onJob: call.onJob,
    cancelWhenSuperseded: true,
    cancelledText: call.cancelledText,
    supersededTexts: call.supersededTexts,
  });
  if (!job) return null;
  const mesh = await client.mesh(job.jobId);
  if (call.superseded()) return null;
  const reply: Record<string, unknown> = { ...(mesh as Record<string, unknown>), parts: meshParts(mesh) };
  reply.warnings = job.warnings ?? [];
  reply.measurements = job.measurements;
  return { job, reply };
}

const STATUSES = new Set(['running', 'succeeded', 'failed', 'cancelled']);

// A service job as the studio's record of its build; any status that is
// not final counts as running.
export function studioJobOf(job: ServiceJob, design: { projectId: string; revision: number }): StudioJob {
  const record: StudioJob = {
    jobId: job.jobId,
    projectId: typeof job.projectId === 'string' ? job.projectId : design.projectId,
    revision: typeof job.revision === 'number' ? job.revision : design.revision,
    status: (STATUSES.has(job.status) ? job.status : 'running') as StudioJob['status'],
    formats: Array.isArray(job.formats) ? job.formats.filter((f): f is string => typeof f === 'string') : [],
  };
  if (Array.isArray(job.warnings)) record.warnings = job.warnings;
  if (job.measurements !== undefined) record.measurements = job.measurements;
  if (typeof job.error === 'string' && job.error) record.error = job.error;
  return record;
}

// True when a font id of the design names a font installed on a computer.
export function usesInstalledFont(fonts: readonly unknown[]): boolean {
  return fonts.some((font) => typeof font === 'string' && font.startsWith('system:'));
}
