// Fonts of a text build: the request's own font (Base64 in `fontData`),
// pack fonts and installed fonts by key from the bytes the host hands over
// (`__kvt_font_bytes`), parsed once per host and kept; and the check that
// every character of the texts has a glyph.
//
//   resolveFontKey(key) -> the pack file name or installed-font id, or null
//   resolveTextFont(key) -> a parsed font (cached by resolved key)
//   buildFonts(record) -> { font, fontPhu }
//   checkGlyphs(text, font)
import opentype from 'opentype.js';
import { decodeBase64 } from '../maker/base64.js';
import { PACK_FONT_FILES } from './catalog.js';

const SYSTEM_FONT_ID = /^system:[0-9a-f]{64}$/;
const FONT_ENDING = /\.(?:ttf|otf)$/;
// Characters that never need a glyph.
const WHITE_SPACE = /^[\u0009-\u000D\u0020\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF]$/;

const fontCache = new Map();

function fail(text) {
  throw new Error(text);
}

export function resolveFontKey(key) {
  const text = String(key);
  if (SYSTEM_FONT_ID.test(text)) return text;
  const lower = text.toLowerCase();
  for (const file of PACK_FONT_FILES) {
    if (file === text || file.replace(FONT_ENDING, '').toLowerCase() === lower) return file;
  }
  return null;
}

function parseFontBytes(bytes) {
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  return opentype.parse(buffer);
}

function requestFontBytes(name) {
  const fonts = globalThis.__kvt_font_bytes;
  if (fonts === null || typeof fonts !== 'object' || !Object.prototype.hasOwnProperty.call(fonts, name)) return null;
  const bytes = fonts[name];
  return bytes instanceof Uint8Array ? bytes : null;
}

export function resolveTextFont(key) {
  const resolved = resolveFontKey(key);
  if (resolved === null) fail('UNSUPPORTED_FONT');
  const cached = fontCache.get(resolved);
  if (cached) return cached;
  const bytes = requestFontBytes(resolved);
  if (bytes === null) fail('NATIVE_FONT_UNAVAILABLE: ' + resolved);
  const font = parseFontBytes(bytes);
  fontCache.set(resolved, font);
  return font;
}

// Only for tests: the next build parses every font anew.
export function forgetFonts() {
  fontCache.clear();
}

export function checkGlyphs(text, font) {
  for (const character of String(text)) {
    if (WHITE_SPACE.test(character)) continue;
    const index = font.charToGlyphIndex(character);
    if (!index) fail('UNSUPPORTED_GLYPH: ' + character);
  }
}

export function buildFonts(record) {
  const fontData = String(record.fontData ?? '');
  const font = fontData !== '' ? parseFontBytes(decodeBase64(fontData)) : resolveTextFont(record.font);
  const fontPhu = String(record.fontPhu ?? '') !== '' ? resolveTextFont(record.fontPhu) : font;
  checkGlyphs(record.chu, font);
  checkGlyphs(record.chuPhu, fontPhu);
  return { font, fontPhu };
}
