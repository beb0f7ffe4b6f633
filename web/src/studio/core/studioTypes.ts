// What a studio hands the studio core and what the core's parts pass among
// themselves: the design, a build's reply, the builder calls of both roads,
// the studio's options, and the specs of opening a file and of an export.
import type { MutableRefObject } from 'react';
import type { DesignKind, DesignSummary } from '../../designs/designStore';
import type { Connection, StudioJob } from '../../native/builders';
import type { ViewerLayout } from '../../print/printLayout';
import type { ServiceOperation, SupersededTexts } from '../../service/serviceClient';

export interface StudioDesign {
  id: string;
  revision: number;
}

// What a build answers, on either road.
export interface BuildReply<P, X> {
  parts: P[];
  formats: string[];
  warnings?: unknown[];
  measurements?: unknown;
  // What else a studio keeps of its build (the keycap's print objects).
  extra?: X;
}

export interface Built<P, X> {
  job: StudioJob;
  parts: P[];
  extra?: X;
}

// A studio's request on the online road, or the reason it cannot go there.
export interface OnlineRequest {
  operation: ServiceOperation;
  parameters: unknown;
  refused?: string | null;
}

export interface StudioBuilder<D, P, X> {
  native: (design: D, call: { jobId: string; connection: Connection }) => Promise<BuildReply<P, X>>;
  online: (design: D) => OnlineRequest;
  readOnline?: (reply: Record<string, unknown>) => { parts: P[]; extra?: X };
  // A build the page makes by itself, without any builder (answers null
  // when the design needs one).
  local?: (design: D) => BuildReply<P, X> | null;
  cancel: (jobId: string) => Promise<unknown>;
  release?: (connection: Connection, projectId: string) => Promise<unknown>;
}

export interface StudioCoreOptions<D extends StudioDesign, P, X> {
  kind: DesignKind;
  newDocument: () => D;
  // The studio's rules for a stored, opened or sent document.
  check: (document: unknown) => D;
  // The form stored as checkpoint and design file (default: the document).
  recordOf?: (doc: D) => unknown;
  scope?: { summary?: (summary: DesignSummary) => boolean; document?: (document: unknown) => boolean };
  savingOn: (doc: D) => boolean;
  builder: StudioBuilder<D, P, X>;
  // The checked copy a build sends (default: the document as it is).
  prepare?: (design: D) => D;
  // The automatic build: while the page is active and `when` holds, after
  // the delay that the last edit's change key asks for.
  builds: { active: boolean; when?: (doc: D) => boolean; delay: (changeKey: string, doc: D) => number; withoutConnection?: (doc: D) => boolean };
  historyKey?: (doc: D) => string;
  // The text of a service job that did not succeed and gave no reason.
  cancelledText?: string;
  // The formats the job record offers while a build runs and after it
  // fails, so that the export row keeps its buttons (default: none).
  jobFormats?: string[];
  // The text that marks a failed build's message as a cancel (default: any
  // "hủy", or a message starting "Đã ngừng").
  cancelledMark?: string;
  // What a replaced online build stops with (else it stops without a word).
  supersededTexts?: SupersededTexts;
  // A build that answers after the design was edited still gives its job
  // record (its parts stay out of view); else the whole answer is dropped.
  keepsEarlierJob?: boolean;
  // Show the message of a native failure object (the character builders').
  commandMessages?: boolean;
  // A failed native build empties the view (else, and on the online road,
  // the last parts stay).
  clearOnFailure?: boolean;
  // "Hủy" frees the page at once (else when the running request settles).
  cancelAtOnce?: boolean;
  // A build waits while any native job of the page is registered (the
  // page's own preview, a batch's build or export), so that at most one
  // runs at a time.
  oneNativeJob?: boolean;
  // Leaving the page with unsaved changes asks first.
  warnUnsaved?: boolean;
  // Told when another design takes the page (restored at start, opened from
  // a file, the library or a template: "open"), or when undo and redo bring
  // an older one back ("history"), so that a studio sets its own state to it.
  // `kept`: what `historyState` gave for that revision.
  replaced?: (next: D, how: 'open' | 'history', kept?: unknown) => void;
  // The page's own state that belongs to a revision beside its document (the
  // maker's first-loaded picture), kept in the edit history with it.
  historyState?: () => unknown;
  // The text and font of a design whose builder may fail on a character
  // without naming it: the page then looks the character up itself.
  glyphText?: (doc: D) => { text: string; font: string };
}

// The studio's options as they stand at the last render, for callbacks that
// live longer than one render.
export type OptionsRef<D extends StudioDesign, P, X> = MutableRefObject<StudioCoreOptions<D, P, X>>;

export interface OpenFileSpec<D> {
  maxBytes: number;
  tooLarge: string;
  fallback: string;
  read: (text: string, size: number) => D;
  // Asked before the opened design replaces the page's; false keeps it.
  confirm: (next: D) => boolean;
  // Told of a design outside the page's scope, which was handed to the
  // page of its kind that takes it.
  handedOver?: (next: D) => void;
}

export interface ExportSpec<P, X> {
  format: string;
  type: string;
  // `jobId`: the export's own job, which "Hủy" cancels on the desktop.
  bytes: (built: Built<P, X>, call: { jobId: string }) => Promise<Uint8Array>;
  name: (built: Built<P, X>) => string;
  // Straight to the save dialog, without the viewer's bed arrangement.
  plain?: boolean;
  // The arrangement when the viewer has reported none.
  layout?: (built: Built<P, X>) => ViewerLayout | null;
}

export const FAILURE_FALLBACK = 'Không thực hiện được thao tác';
export const NO_SERVICE_TEXT = 'Chưa kết nối dịch vụ dựng mô hình.';
export const CANCELLED_TEXT = 'Đã hủy';

// The job record of a build that answered.
export function doneJob<P, X>(design: StudioDesign, jobId: string, reply: BuildReply<P, X>): StudioJob {
  return {
    source: 'native',
    jobId,
    projectId: design.id,
    revision: design.revision,
    status: 'succeeded',
    formats: reply.formats,
    warnings: reply.warnings ?? [],
    measurements: reply.measurements,
  };
}
