// The two roads a studio build takes. On the desktop: a new job id, the
// studio's native call, the builder's cancel. In a browser: the online
// service (submit, poll, cancel when superseded, mesh) with the operation and
// parameters the studio names, refusing what only the desktop can build. A
// new connection or service cancels the old road's job and clears the build;
// on the desktop the builder's cache of the previous design is released when
// the connection or the design changes and when the page goes.
import { useCallback, useEffect, useRef } from 'react';
import { isDesktopHost } from '../../native/bridge';
import type { StudioJob } from '../../native/builders';
import { pageConnectionMaker } from '../../native/pageConnection';
import { buildOnline, studioJobOf } from '../../service/onlineBuild';
import type { ServiceClient } from '../../service/serviceClient';
import { useServiceContext } from '../../settings/ServiceContext';
import type { BuildState } from './buildState';
import type { JobSlots } from './jobSlots';
import { doneJob, type Built, type OptionsRef, type StudioDesign } from './studioTypes';

const localConnection = pageConnectionMaker();

// One build on its road: the design as the studio checked it, the job id and
// record, and whether the answer is still wanted.
export interface RoadCall<D> {
  design: D;
  checked: D;
  jobId: string;
  record: StudioJob;
  current: () => boolean;
}

export function useStudioRoads<D extends StudioDesign, P, X>(optionsNow: OptionsRef<D, P, X>, slots: JobSlots, state: BuildState<P, X>, designId: string) {
  const desktop = isDesktopHost();
  const { connection: service, service: onlineService } = useServiceContext();
  const connection = service ?? (desktop ? localConnection() : null);
  const serviceNow = useRef(onlineService);
  serviceNow.current = onlineService;
  const { supersede, nativeJob, onlineJob } = slots;
  const { resetBuild, free } = state;

  // The builder's cache of the previous connection or design is released.
  useEffect(() => {
    const release = optionsNow.current.builder.release;
    if (!desktop || !connection || !release) return undefined;
    return () => {
      void release(connection, designId).catch(() => {});
    };
  }, [desktop, connection, designId, optionsNow]);

  // A new connection makes the shown build and a job on the old one
  // obsolete; the page stays busy only while a native job still answers.
  const connectionKey = connection ? `${connection.url}\n${connection.token}` : '';
  const lastConnection = useRef(connectionKey);
  const lastService = useRef(onlineService);
  useEffect(() => {
    if (lastConnection.current === connectionKey && lastService.current === onlineService) return;
    lastConnection.current = connectionKey;
    lastService.current = onlineService;
    supersede();
    resetBuild();
    if (!nativeJob.current) free();
  }, [connectionKey, onlineService, supersede, resetBuild, nativeJob, free]);

  // The desktop's native builder, under the job id that "Hủy" cancels.
  const { setJob } = state;
  const runNative = useCallback(
    async ({ design, checked, jobId, record, current }: RoadCall<D>): Promise<Built<P, X> | null> => {
      if (!connection) return null;
      nativeJob.current = jobId;
      setJob(record);
      const reply = await optionsNow.current.builder.native(checked, { jobId, connection });
      if (!current()) return null;
      return { job: doneJob(design, jobId, reply), parts: reply.parts, extra: reply.extra };
    },
    [connection, nativeJob, setJob, optionsNow],
  );

  // The online service: its job record follows every poll while wanted.
  const runOnline = useCallback(
    async ({ design, checked, current }: RoadCall<D>, service: ServiceClient): Promise<Built<P, X> | null> => {
      const o = optionsNow.current;
      const request = o.builder.online(checked);
      if (request.refused) throw new Error(request.refused);
      const online = await buildOnline(service, {
        operation: request.operation,
        ...projected(design),
        parameters: request.parameters,
        superseded: () => !current() || serviceNow.current !== service,
        onJob: (polled) => {
          onlineJob.current = { client: service, job: polled };
          if (current()) setJob(studioJobOf(polled, projected(design)));
        },
        cancelledText: o.cancelledText,
        supersededTexts: o.supersededTexts,
      });
      if (!online || !current()) return null;
      const read = o.builder.readOnline ? o.builder.readOnline(online.reply) : { parts: online.reply.parts as P[] };
      return { job: studioJobOf(online.job, projected(design)), parts: read.parts, extra: read.extra };
    },
    [optionsNow, onlineJob, setJob],
  );

  // The record a failed build starts from: the native job's, the service's
  // last job of this design, or the plain record.
  const failedBase = useCallback(
    ({ design, record }: RoadCall<D>): StudioJob => {
      const held = onlineJob.current;
      const { source: _native, ...plain } = record;
      return desktop ? record : held && held.job.projectId === design.id ? studioJobOf(held.job, projected(design)) : plain;
    },
    [desktop, onlineJob],
  );

  return { desktop, connection, onlineService, serviceNow, runNative, runOnline, failedBase };
}

const projected = (design: StudioDesign) => ({ projectId: design.id, revision: design.revision });

export type StudioRoads<D extends StudioDesign, P, X> = ReturnType<typeof useStudioRoads<D, P, X>>;
