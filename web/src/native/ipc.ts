// Transport of native command calls in the desktop shell. A call is one POST
// to the shell's `ipc` scheme: named arguments travel as a JSON object (or
// as one with a byte string beside it), a raw byte body travels as it is
// with its request headers. A success comes back as JSON or, for commands
// that answer bytes, as an ArrayBuffer; a failure comes back with a non-2xx
// status and its failure value (a `{code, message}` object or a bare text),
// which the returned promise is rejected with unchanged.

export const IPC_BASE = 'ipc://localhost/';

export type RequestHeaders = ReadonlyArray<readonly [string, string]>;
// Named arguments already written as one JSON object text, sent as they are.
export class JsonText {
  constructor(readonly text: string) {}
}

// Named arguments with one byte string beside them, for arguments of
// megabytes (a picture): `text` holds an empty text at `member` (its names
// along the way joined by "."), which the desktop fills with the Base64 of
// `bytes`; the command receives the arguments of the all-JSON form. The
// web view hands bytes to the desktop several times faster than a text.
export class JsonWithBytes {
  constructor(
    readonly text: string,
    readonly member: string,
    readonly bytes: Uint8Array,
  ) {}
}

export const ARGUMENTS_WITH_BYTES = 'application/x-brelvo-arguments+bytes';

export type CommandPayload = Record<string, unknown> | Uint8Array | ArrayBuffer | JsonText | JsonWithBytes | undefined;

export interface InvokeOptions {
  headers?: RequestHeaders;
}

// The shell sets this flag before any script of the page runs.
declare global {
  interface Window {
    __BRELVO_DESKTOP__?: boolean;
  }
}

export function isDesktopHost(): boolean {
  return typeof window !== 'undefined' && window.__BRELVO_DESKTOP__ === true;
}

export function commandUrl(name: string): string {
  return IPC_BASE + encodeURIComponent(name);
}

function isBytes(payload: CommandPayload): payload is Uint8Array | ArrayBuffer {
  return payload instanceof Uint8Array || payload instanceof ArrayBuffer;
}

// The arguments' UTF-8 text, a zero byte (never part of a JSON text), then the bytes.
function withBytesBody(payload: JsonWithBytes): Uint8Array {
  const text = new TextEncoder().encode(payload.text);
  const body = new Uint8Array(text.length + 1 + payload.bytes.length);
  body.set(text);
  body.set(payload.bytes, text.length + 1);
  return body;
}

export function buildRequest(payload: CommandPayload, options: InvokeOptions = {}): RequestInit {
  if (payload instanceof JsonWithBytes) {
    return {
      method: 'POST',
      headers: { 'Content-Type': ARGUMENTS_WITH_BYTES, 'X-Brelvo-Bytes-Member': payload.member },
      body: withBytesBody(payload) as BodyInit,
    };
  }
  if (isBytes(payload)) {
    const headers = new Headers({ 'Content-Type': 'application/octet-stream' });
    for (const [key, value] of options.headers ?? []) headers.append(key, value);
    return { method: 'POST', headers, body: payload as BodyInit };
  }
  return {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: payload instanceof JsonText ? payload.text : JSON.stringify(payload ?? {}),
  };
}

async function readValue(response: Response): Promise<unknown> {
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/octet-stream')) return response.arrayBuffer();
  const text = await response.text();
  return text.length === 0 ? null : JSON.parse(text);
}

export async function invokeCommand(
  name: string,
  payload?: CommandPayload,
  options?: InvokeOptions,
  fetcher: typeof fetch = fetch,
): Promise<unknown> {
  const response = await fetcher(commandUrl(name), buildRequest(payload, options));
  const value = await readValue(response);
  if (!response.ok) throw value;
  return value;
}
