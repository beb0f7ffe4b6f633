// Test fixture of the studio core: a page that runs `useStudioCore` over a
// small design {id, revision, text} with a builder whose answers the test
// settles by hand, so that a test can hold a build, change the design under
// it and then let the answer arrive. `core()` is the core as last rendered.
import { act, createElement, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { ServiceProvider } from '../../settings/ServiceContext';
import { Connected, type FakeService, fakeClient } from '../../service/fakeService';
import { useStudioCore } from '../studioCore';
import { advance, settle } from '../testPage';
export { advance, settle };
import type { BuildReply, StudioCoreOptions } from './studioTypes';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

export interface Design {
  id: string;
  revision: number;
  text: string;
}
export interface Part {
  name: string;
}

export const DESIGN_ID = '00000000-0000-4000-8000-000000000001';
export const newDesign = (id = DESIGN_ID): Design => ({ id, revision: 0, text: 'Na' });

// A native call the test has not settled yet.
export interface HeldCall {
  design: Design;
  jobId: string;
  answer: (reply?: Partial<BuildReply<Part, string>>) => Promise<void>;
  fail: (failure: unknown) => Promise<void>;
}

export type Core = ReturnType<typeof useStudioCore<Design, Part, string>>;

export interface CoreHarness {
  core: () => Core;
  calls: HeldCall[];
  cancelled: string[];
  released: string[];
  render: (patch?: Partial<StudioCoreOptions<Design, Part, string>>) => void;
  unmount: () => void;
}

const flags = () => window as unknown as Record<string, unknown>;

// `desktop`: the desktop host's road; `service`: a browser page held to that
// service; `options`: the studio's options over the harness's defaults.
export function mountCore(setup: { desktop: boolean; service?: FakeService; options?: Partial<StudioCoreOptions<Design, Part, string>> }): CoreHarness {
  if (setup.desktop) flags().__BRELVO_DESKTOP__ = true;
  else delete flags().__BRELVO_DESKTOP__;
  const host = document.createElement('div');
  document.body.append(host);
  const root: Root = createRoot(host);
  const calls: HeldCall[] = [];
  const cancelled: string[] = [];
  const released: string[] = [];
  let latest: Core | null = null;
  let options: Partial<StudioCoreOptions<Design, Part, string>> = setup.options ?? {};
  const client = setup.service ? fakeClient(setup.service) : null;

  const native = (design: Design, call: { jobId: string }) =>
    new Promise<BuildReply<Part, string>>((resolve, reject) => {
      const settle = (run: () => void) => act(async () => run());
      calls.push({
        design,
        jobId: call.jobId,
        answer: (reply = {}) => settle(() => resolve({ parts: [{ name: `${design.text}@${design.revision}` }], formats: ['stl'], ...reply })),
        fail: (failure) => settle(() => reject(failure)),
      });
    });

  function Page() {
    latest = useStudioCore<Design, Part, string>({
      kind: 'text',
      newDocument: () => newDesign(),
      check: (document) => document as Design,
      savingOn: () => false,
      builder: {
        native,
        online: (design) => ({ operation: 'text-keychain', parameters: { chu: design.text } }),
        cancel: async (jobId) => void cancelled.push(jobId),
        release: async (_connection, projectId) => void released.push(projectId),
      },
      builds: { active: false, delay: () => 800 },
      ...options,
    });
    return null;
  }

  const page = (): ReactNode => (client ? createElement(ServiceProvider, null, createElement(Connected, { client }, createElement(Page))) : createElement(Page));
  const render = (patch: Partial<StudioCoreOptions<Design, Part, string>> = {}) => {
    options = { ...options, ...patch };
    act(() => root.render(page()));
  };
  render();
  return {
    core: () => {
      if (!latest) throw new Error('the page has not rendered');
      return latest;
    },
    calls,
    cancelled,
    released,
    render,
    unmount: () => {
      if (!host.isConnected) return;
      act(() => root.unmount());
      host.remove();
      delete flags().__BRELVO_DESKTOP__;
    },
  };
}
