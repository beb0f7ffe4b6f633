// The page side of the shell's self-updater: the program version, a check
// with a time-out that answers a found update (a native handle with its
// version and notes) or null, download-and-install with progress events
// through a page channel, releasing a found update, and the restart.
import { invokeCommand } from '../native/bridge';

export const UPDATE_CHECK_TIMEOUT_MS = 15_000;

export interface FoundUpdate {
  rid: number;
  version: string;
  body: string;
}

export type DownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

declare global {
  interface Window {
    __BRELVO_CHANNEL__?: (id: number, message: unknown) => void;
  }
}

type Listener = (message: unknown) => void;
const channels = new Map<number, Listener>();
let nextChannel = 1;

// A page channel the shell calls with `__BRELVO_CHANNEL__(id, message)`.
function openChannel(listener: Listener): { id: number; close: () => void } {
  if (typeof window !== 'undefined' && !window.__BRELVO_CHANNEL__) {
    window.__BRELVO_CHANNEL__ = (id, message) => channels.get(id)?.(message);
  }
  const id = nextChannel++;
  channels.set(id, listener);
  return { id, close: () => channels.delete(id) };
}

export async function programVersion(): Promise<string | null> {
  const version = await invokeCommand('plugin:app|version');
  return typeof version === 'string' && version.trim() !== '' ? version : null;
}

export async function checkForUpdate(): Promise<FoundUpdate | null> {
  const found = await invokeCommand('plugin:updater|check', { timeout: UPDATE_CHECK_TIMEOUT_MS });
  if (found === null || typeof found !== 'object') return null;
  const { rid, version, body } = found as Record<string, unknown>;
  if (typeof rid !== 'number' || typeof version !== 'string') return null;
  return { rid, version, body: typeof body === 'string' ? body : '' };
}

export async function releaseUpdate(update: FoundUpdate): Promise<void> {
  await invokeCommand('plugin:resources|close', { rid: update.rid }).catch(() => {});
}

export async function downloadAndInstall(update: FoundUpdate, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const channel = openChannel((message) => onEvent(message as DownloadEvent));
  try {
    await invokeCommand('plugin:updater|download_and_install', { rid: update.rid, onEvent: `__CHANNEL__:${channel.id}` });
  } finally {
    channel.close();
  }
}

export async function restartProgram(): Promise<void> {
  await invokeCommand('plugin:process|restart');
}

// The status line while a download runs: the percentage once the total is
// known, the plain text until then.
export function progressStatus(received: number, total: number | null): string {
  if (!total) return 'Đang tải bản cập nhật…';
  return `Đang tải: ${Math.min(100, Math.round((received / total) * 100))}%`;
}
