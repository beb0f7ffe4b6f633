// The characters of a design's text that the chosen font lacks, looked up
// in the page for a build failure that does not name them (the native maker
// builder's "UNSUPPORTED_MAKER_GLYPH"). The page carries only the default
// font's file; for any other font it cannot tell and answers nothing. The
// same file tells whether the default font would print a text at all.
// The file is read once (`readDefaultFont`, which a studio starts when it
// opens); once read, the answers come at once, so that a failure is told
// with the right way out in the very render that brings it.
import { findMissingGlyphs } from './glyphCoverage';
import { DEFAULT_FONT_URL } from './PrintTextCheck';

const PAGE_FONT = 'BeVietnamProBold';

let reading: Promise<Uint8Array | null> | null = null;
let read: Uint8Array | null = null;

// The default font's bytes, or null when they cannot be read; a failed
// read is tried again next time.
export function readDefaultFont(): Promise<Uint8Array | null> {
  reading ??= fetch(DEFAULT_FONT_URL)
    .then(async (reply) => (reply.ok ? new Uint8Array(await reply.arrayBuffer()) : null))
    .catch(() => null)
    .then((bytes) => {
      read = bytes;
      if (!bytes) reading = null;
      return bytes;
    });
  return reading;
}

export const defaultFontRead = (): boolean => read !== null;

// The characters of a text that the default font lacks too (so that
// switching to it cannot help), or null while the page has not read it.
export function defaultFontLacks(text: string): string[] | null {
  if (!read) return null;
  try {
    return findMissingGlyphs(read, text);
  } catch {
    return null;
  }
}

// The characters of a text that its font lacks, as far as the page can tell.
export function missingGlyphsInPage(text: string, font: string): string[] {
  return font === PAGE_FONT ? (defaultFontLacks(text) ?? []) : [];
}
