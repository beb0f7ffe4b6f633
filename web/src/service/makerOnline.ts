// The maker studio's online road: one build as a "maker" job of the
// service (preview-only asked), polled to its end, then its mesh with the
// parts' triangles as 32-bit floats, as the native road gives them.
import { MODEL_MESH_INVALID } from '../native/builders';
import { runServiceJob, type ServiceClient, type ServiceJob } from './serviceClient';

export interface OnlineMakerBuild {
  job: ServiceJob;
  reply: Record<string, unknown>;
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

export async function buildMakerOnline(
  client: ServiceClient,
  call: { projectId: string; revision: number; request: unknown; superseded: () => boolean; onJob?: (job: ServiceJob) => void },
): Promise<OnlineMakerBuild | null> {
  const job = await runServiceJob(client, {
    operation: 'maker',
    projectId: call.projectId,
    revision: call.revision,
    parameters: call.request,
    previewOnly: true,
    superseded: call.superseded,
    onJob: call.onJob,
    cancelWhenSuperseded: true,
  });
  if (!job) return null;
  const mesh = await client.mesh(job.jobId);
  if (call.superseded()) return null;
  const reply: Record<string, unknown> = { ...(mesh as Record<string, unknown>), parts: meshParts(mesh) };
  reply.warnings = job.warnings ?? [];
  reply.measurements = job.measurements;
  return { job, reply };
}
