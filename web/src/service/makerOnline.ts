// The maker studio's online road: one build as a "maker" job of the
// service (preview-only asked), through the studios' common online build.
import { buildOnline, meshParts, type OnlineBuild } from './onlineBuild';
import type { ServiceClient, ServiceJob } from './serviceClient';

export { meshParts };
export type OnlineMakerBuild = OnlineBuild;

export async function buildMakerOnline(
  client: ServiceClient,
  call: { projectId: string; revision: number; request: unknown; superseded: () => boolean; onJob?: (job: ServiceJob) => void },
): Promise<OnlineMakerBuild | null> {
  return buildOnline(client, {
    operation: 'maker',
    projectId: call.projectId,
    revision: call.revision,
    parameters: call.request,
    superseded: call.superseded,
    onJob: call.onJob,
  });
}
