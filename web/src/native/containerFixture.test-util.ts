// Builds "KVTM"/"KVTT" containers for the reader tests.
export function writeContainer(magic: string, header: Record<string, unknown>, parts: ArrayLike<number>[]): ArrayBuffer {
  const full = { triangleCounts: parts.map((p) => p.length), ...header };
  const headerBytes = new TextEncoder().encode(JSON.stringify(full));
  const dataStart = Math.ceil((8 + headerBytes.length) / 4) * 4;
  const total = parts.reduce((sum, p) => sum + p.length, 0);
  const buffer = new ArrayBuffer(dataStart + 4 * total);
  const bytes = new Uint8Array(buffer);
  bytes.set(new TextEncoder().encode(magic).subarray(0, 4), 0);
  const view = new DataView(buffer);
  view.setUint32(4, headerBytes.length, true);
  bytes.set(headerBytes, 8);
  let offset = dataStart;
  for (const part of parts) {
    for (let i = 0; i < part.length; i++, offset += 4) view.setFloat32(offset, part[i], true);
  }
  return buffer;
}

export function triangle(base = 0): number[] {
  return Array.from({ length: 9 }, (_, i) => base + i);
}
