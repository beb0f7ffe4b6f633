// Readers of the two binary build replies: "KVTM" (maker builds) and "KVTT"
// (timetable builds). A container is the magic, a 32-bit little-endian header
// length H, the UTF-8 JSON header padded to a multiple of 4, then every
// part's triangle coordinates as 32-bit little-endian floats. The readers are
// strict (any inconsistency refuses the whole reply) and view the floats in
// place over the reply's own buffer, without copying. A maker part may name
// a part of the build the page holds ("heldPart", its index there) instead
// of carrying floats (count 0): it takes that part's triangles.

export const MAKER_PREVIEW_INVALID = 'Dữ liệu xem trước Studio ảnh không hợp lệ';
export const TIMETABLE_PREVIEW_INVALID = 'Dữ liệu xem trước thời khóa biểu không hợp lệ';

interface ContainerLimits {
  magic: string;
  message: string;
  maxBytes: number;
  maxHeader: number;
  maxFloats: number;
  dropNullRole: boolean;
}

const MAKER: ContainerLimits = {
  magic: 'KVTM',
  message: MAKER_PREVIEW_INVALID,
  maxBytes: 41_943_040,
  maxHeader: 16_777_216,
  maxFloats: 4_500_000,
  dropNullRole: true,
};

const TIMETABLE: ContainerLimits = {
  magic: 'KVTT',
  message: TIMETABLE_PREVIEW_INVALID,
  maxBytes: 38_797_312,
  maxHeader: 1_048_576,
  maxFloats: 9_000_000,
  dropNullRole: false,
};

export interface DecodedPart {
  name: string;
  color: string;
  role?: unknown;
  triangles: Float32Array;
  [member: string]: unknown;
}

export interface DecodedPreview {
  parts: DecodedPart[];
  [member: string]: unknown;
}

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function asBytes(reply: ArrayBuffer | Uint8Array): Uint8Array {
  return reply instanceof Uint8Array ? reply : new Uint8Array(reply);
}

function allFinite(values: Float32Array): boolean {
  for (let i = 0; i < values.length; i++) {
    if (!Number.isFinite(values[i])) return false;
  }
  return true;
}

// A Float32Array view needs a 4-byte aligned offset in its buffer. A reply
// straight from the bridge always starts at offset 0; a sub-view that does
// not line up is copied once, whole, to a fresh buffer.
function alignedBytes(bytes: Uint8Array): Uint8Array {
  if (bytes.byteOffset % 4 === 0) return bytes;
  return new Uint8Array(bytes);
}

function readContainer(reply: ArrayBuffer | Uint8Array, limits: ContainerLimits, held: readonly DecodedPart[] = []): DecodedPreview {
  const fail = (): never => {
    throw new Error(limits.message);
  };
  const bytes = alignedBytes(asBytes(reply));
  const length = bytes.byteLength;
  if (length < 8 || length > limits.maxBytes) fail();
  const magic = new TextDecoder().decode(bytes.subarray(0, 4));
  if (magic !== limits.magic) fail();
  const view = new DataView(bytes.buffer, bytes.byteOffset, length);
  const headerLength = view.getUint32(4, true);
  if (headerLength > limits.maxHeader) fail();
  const dataStart = Math.ceil((8 + headerLength) / 4) * 4;
  if (dataStart > length) fail();

  // A header that is not JSON is refused like every other fault: the
  // parser's own (English) message never reaches the user.
  let header: unknown;
  try {
    header = JSON.parse(new TextDecoder().decode(bytes.subarray(8, 8 + headerLength)));
  } catch {
    return fail();
  }
  if (!isObject(header)) return fail();
  const { parts, triangleCounts, ...rest } = header;
  if (!Array.isArray(parts) || !Array.isArray(triangleCounts) || parts.length !== triangleCounts.length) fail();
  const counts = triangleCounts as unknown[];
  // The held part each entry names, if any; the limit counts its floats too.
  const heldOf = (part: unknown): DecodedPart | undefined => {
    const index = isObject(part) ? part.heldPart : undefined;
    if (index === undefined) return undefined;
    return typeof index === 'number' && Number.isInteger(index) && index >= 0 && index < held.length ? held[index] : fail();
  };
  const heldParts = (parts as unknown[]).map(heldOf);
  let total = 0;
  let shown = 0;
  counts.forEach((count, index) => {
    const from = heldParts[index];
    if (typeof count !== 'number' || !Number.isSafeInteger(count) || count % 9 !== 0 || (from ? count !== 0 : count <= 0)) fail();
    total += count as number;
    shown += from ? from.triangles.length : (count as number);
    if (shown > limits.maxFloats) fail();
  });
  if (dataStart + 4 * total !== length) fail();

  let offset = bytes.byteOffset + dataStart;
  const decoded = (parts as unknown[]).map((part, index): DecodedPart => {
    const count = counts[index] as number;
    if (!isObject(part) || typeof part.name !== 'string' || typeof part.color !== 'string') fail();
    const from = heldParts[index];
    const triangles = from ? from.triangles : new Float32Array(bytes.buffer, offset, count);
    offset += 4 * count;
    if (!from && !allFinite(triangles)) fail();
    const { heldPart: _held, ...described } = part as Json;
    const out = { ...described, triangles } as DecodedPart;
    if (limits.dropNullRole && (out.role === null || out.role === undefined)) delete out.role;
    return out;
  });
  return { ...rest, parts: decoded };
}

// `held`: the parts of the build the page shows, which the reply may name.
export function readMakerContainer(reply: ArrayBuffer | Uint8Array, held: readonly DecodedPart[] = []): DecodedPreview {
  return readContainer(reply, MAKER, held);
}

export function readTimetableContainer(reply: ArrayBuffer | Uint8Array): DecodedPreview {
  return readContainer(reply, TIMETABLE);
}
