// Which characters of a text a font has no outline for, read from the
// font's character map (formats 4 and 12 of the Unicode subtables) in the
// page, before the builder is asked.

export const FONT_INVALID = 'Font không hợp lệ.';
export const TABLES_MISSING = 'Bảng font bị thiếu.';
export const NO_UNICODE_TABLE = 'Font không có bảng Unicode.';
export const UNSUPPORTED_UNICODE_TABLE = 'Chưa hỗ trợ bảng Unicode của font này.';
const MAX_GROUPS = 100_000;

type Lookup = (codePoint: number) => boolean;

function fail(message: string): never {
  throw new Error(message);
}

class Reader {
  constructor(private readonly view: DataView) {}
  get length(): number {
    return this.view.byteLength;
  }
  fits(offset: number, size: number): boolean {
    return offset >= 0 && offset + size <= this.view.byteLength;
  }
  u16(offset: number): number {
    if (!this.fits(offset, 2)) fail(FONT_INVALID);
    return this.view.getUint16(offset);
  }
  u32(offset: number): number {
    if (!this.fits(offset, 4)) fail(FONT_INVALID);
    return this.view.getUint32(offset);
  }
}

function cmapOffset(r: Reader): number {
  if (r.length < 12) fail(FONT_INVALID);
  const tables = r.u16(4);
  for (let i = 0; i < tables; i++) {
    const record = 12 + 16 * i;
    if (!r.fits(record, 16)) fail(TABLES_MISSING);
    const tag = String.fromCharCode(r.u16(record) >> 8, r.u16(record) & 0xff, r.u16(record + 2) >> 8, r.u16(record + 2) & 0xff);
    if (tag === 'cmap') return r.u32(record + 8);
  }
  return fail(NO_UNICODE_TABLE);
}

function format12(r: Reader, table: number): Lookup {
  if (!r.fits(table, 16)) fail(FONT_INVALID);
  const groups = r.u32(table + 12);
  if (groups > MAX_GROUPS || !r.fits(table + 16, groups * 12)) fail(FONT_INVALID);
  return (c) => {
    for (let g = 0; g < groups; g++) {
      const at = table + 16 + 12 * g;
      const start = r.u32(at);
      const end = r.u32(at + 4);
      if (start <= c && c <= end) return r.u32(at + 8) + c - start !== 0;
    }
    return false;
  };
}

function format4(r: Reader, table: number): Lookup {
  if (!r.fits(table, 14)) return () => false;
  const doubled = r.u16(table + 6);
  if (doubled % 2 !== 0) fail(FONT_INVALID);
  const n = doubled / 2;
  const endCodes = table + 14;
  const startCodes = endCodes + 2 * n + 2;
  const deltas = startCodes + 2 * n;
  const rangeOffsets = deltas + 2 * n;
  if (!r.fits(endCodes, 2 * n) || !r.fits(startCodes, 6 * n)) fail(FONT_INVALID);
  return (c) => {
    if (c > 0xffff) return false;
    for (let s = 0; s < n; s++) {
      if (c > r.u16(endCodes + 2 * s)) continue;
      const start = r.u16(startCodes + 2 * s);
      if (c < start) return false;
      const delta = r.u16(deltas + 2 * s);
      const rangeAt = rangeOffsets + 2 * s;
      const rangeOffset = r.u16(rangeAt);
      if (rangeOffset === 0) return (c + delta) % 65536 !== 0;
      const glyphAt = rangeAt + rangeOffset + 2 * (c - start);
      if (!r.fits(glyphAt, 2)) fail(FONT_INVALID);
      const glyph = r.u16(glyphAt);
      return glyph !== 0 && (glyph + delta) % 65536 !== 0;
    }
    return false;
  };
}

function unicodeLookups(r: Reader): Lookup[] {
  const cmap = cmapOffset(r);
  if (!r.fits(cmap, 4)) fail(NO_UNICODE_TABLE);
  const records = r.u16(cmap + 2);
  const lookups: Lookup[] = [];
  for (let i = 0; i < records; i++) {
    const record = cmap + 4 + 8 * i;
    if (!r.fits(record, 8)) fail(FONT_INVALID);
    const platform = r.u16(record);
    const encoding = r.u16(record + 2);
    const table = cmap + r.u32(record + 4);
    const unicode = platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10));
    if (!unicode || !r.fits(table, 2)) continue;
    const format = r.u16(table);
    if (format === 12) lookups.push(format12(r, table));
    else if (format === 4) lookups.push(format4(r, table));
  }
  if (lookups.length === 0) fail(UNSUPPORTED_UNICODE_TABLE);
  return lookups;
}

// The characters of the text the font lacks, in order of first appearance, each once.
export function findMissingGlyphs(font: Uint8Array | ArrayBuffer, text: string): string[] {
  const bytes = font instanceof Uint8Array ? font : new Uint8Array(font);
  const reader = new Reader(new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength));
  const lookups = unicodeLookups(reader);
  const missing: string[] = [];
  for (const character of new Set(Array.from(text.normalize('NFC')))) {
    if (/\s/u.test(character)) continue;
    const code = character.codePointAt(0) as number;
    if (!lookups.some((covers) => covers(code))) missing.push(character);
  }
  return missing;
}
