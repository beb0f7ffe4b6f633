// The page's one road to the native process: whether the page runs inside
// the desktop host, command calls by name (named JSON arguments, or a raw
// byte body with request headers), the single Vietnamese sentence a screen
// shows for any failure, and saving files (native save dialog on the
// desktop, a download in a plain browser).
import { bytesBase64 } from '../maker/base64';
import { failureSentence } from './failureText';
import * as ipc from './ipc';
import { prepareForPrinting, type FileToSave } from './printPreparation';

export type { InvokeOptions, RequestHeaders, CommandPayload } from './ipc';

export const DEFAULT_FAILURE_TEXT = 'Không thực hiện được thao tác';
export const SHELL_UNREACHABLE_TEXT = 'Không kết nối được với ứng dụng Brelvo.';
export const SCAD_EXPORT_REMOVED_TEXT = 'Định dạng xuất SCAD đã được bỏ.';

// Read afresh on every call: the shell sets the flag before any script runs.
export function isDesktopHost(): boolean {
  return ipc.isDesktopHost();
}

// Calls one native command. The promise is rejected with the command's
// failure value exactly as it arrived (a `{code, message}` object or a bare
// text). A call that never reached the shell (or whose reply could not be
// read) is rejected with an Error carrying a Vietnamese sentence, so that a
// screen never shows the browser's own English transport message.
export async function invokeCommand(
  name: string,
  payload?: ipc.CommandPayload,
  options?: ipc.InvokeOptions,
  fetcher: typeof fetch = fetch,
): Promise<unknown> {
  try {
    return await ipc.invokeCommand(name, payload, options, fetcher);
  } catch (failure) {
    if (failure instanceof Error) throw new Error(SHELL_UNREACHABLE_TEXT, { cause: failure });
    throw failure;
  }
}

export interface ErrorTextOptions {
  // Only the keycap, charm and timetable studio and the picture tools show
  // the message of a command failure object; other screens show their own
  // fallback sentence instead.
  useCommandMessage?: boolean;
}

// Codes and reader texts come out as their Vietnamese sentences
// (failureText.ts); an empty text shows the fallback. So does the JSON
// reader's failure (a file that is not JSON, say): its words are the
// engine's English, never a sentence for the screen.
export function errorText(failure: unknown, fallback: string = DEFAULT_FAILURE_TEXT, options: ErrorTextOptions = {}): string {
  let text: string | null = null;
  if (failure instanceof SyntaxError) text = null;
  else if (failure instanceof Error) text = failure.message;
  else if (typeof failure === 'string') text = failure;
  else if (options.useCommandMessage && failure !== null && typeof failure === 'object' && 'message' in failure) {
    text = String((failure as { message: unknown }).message);
  }
  return text === null || text.trim() === '' ? fallback : failureSentence(text);
}

// Standard Base64 of the UTF-8 bytes of a text (not of its UTF-16 units).
export function base64Utf8(text: string): string {
  return bytesBase64(new TextEncoder().encode(text));
}

export type SaveBytes = Uint8Array | ArrayBuffer;

function toUint8(bytes: SaveBytes): Uint8Array {
  return bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
}

function downloadInBrowser(bytes: Uint8Array, name: string, type: string): string {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
  return name;
}

export interface SaveOptions {
  // The printer model the file was made for; the print preparation offers
  // only that printer.
  printer?: string;
  // The job id of the save of a kept 3MF (see keptMeshExport), by which
  // the studio's "Hủy" stops it.
  saveJob?: string;
}

// Maker 3MF exports whose mesh the desktop kept, by their bytes: the
// package holds stand-ins of the meshes (the corners of each object's
// box), which the print preparation places like the real ones, and the
// desktop puts the mesh lines back in as it saves. Such a file is only
// ever saved through save_local_maker_3mf.
const keptMeshExports = new WeakMap<Uint8Array, string>();

export function keptMeshExport(bytes: Uint8Array, exportJob: string): Uint8Array {
  keptMeshExports.set(bytes, exportJob);
  return bytes;
}

function saveKeptMesh(file: FileToSave, exportJob: string, saveJob: string): Promise<unknown> {
  return invokeCommand('save_local_maker_3mf', file.bytes, {
    headers: [
      ['x-artifact-name', base64Utf8(file.name)],
      ['x-maker-export', exportJob],
      ['x-maker-job', saveJob],
    ],
  });
}

// Saves a file and answers the saved path (desktop), the file name (browser)
// or null when the user cancelled. Any non-null answer means "saved".
export async function saveFile(
  bytes: SaveBytes,
  name: string,
  type: string = 'application/octet-stream',
  options: SaveOptions = {},
): Promise<string | null> {
  const lower = name.toLowerCase();
  if (lower.endsWith('.scad')) throw new Error(SCAD_EXPORT_REMOVED_TEXT);
  let file: FileToSave = { bytes: toUint8(bytes), name, type, ...(options.printer !== undefined ? { printer: options.printer } : {}) };
  const exportJob = lower.endsWith('.3mf') ? keptMeshExports.get(file.bytes) : undefined;
  if (lower.endsWith('.3mf') || lower.endsWith('.zip')) {
    const prepared = await prepareForPrinting(file);
    if (prepared === null) return null;
    file = prepared;
  }
  let reply: unknown;
  if (exportJob !== undefined) reply = await saveKeptMesh(file, exportJob, options.saveJob ?? crypto.randomUUID());
  else if (!isDesktopHost()) return downloadInBrowser(file.bytes, file.name, file.type);
  else reply = await invokeCommand('save_artifact_binary', file.bytes, { headers: [['x-artifact-name', base64Utf8(file.name)]] });
  return typeof reply === 'string' ? reply : null;
}

export function saveJsonFile(value: unknown, name: string): Promise<string | null> {
  const text = JSON.stringify(value, null, 2);
  return saveFile(new TextEncoder().encode(text), name, 'application/json');
}
