// The characters of a design's text that the chosen font lacks, looked up
// in the page for a build failure that does not name them (the native maker
// builder's "UNSUPPORTED_MAKER_GLYPH"). The page carries only the default
// font's file; for any other font it cannot tell and answers nothing. The
// same file tells whether the default font would print a text at all.
import { findMissingGlyphs } from './glyphCoverage';
import { DEFAULT_FONT_URL } from './PrintTextCheck';

const PAGE_FONT = 'BeVietnamProBold';

let defaultFont: Promise<Uint8Array | null> | null = null;

function defaultFontBytes(): Promise<Uint8Array | null> {
  defaultFont ??= fetch(DEFAULT_FONT_URL)
    .then(async (reply) => (reply.ok ? new Uint8Array(await reply.arrayBuffer()) : null))
    .catch(() => null)
    .then((bytes) => {
      // A failed read is tried again next time.
      if (!bytes) defaultFont = null;
      return bytes;
    });
  return defaultFont;
}

export async function missingGlyphsInPage(text: string, font: string): Promise<string[]> {
  if (font !== PAGE_FONT) return [];
  return (await defaultFontLacks(text)) ?? [];
}

// The characters of a text that the default font lacks too (so that
// switching to it cannot help), or null when the page cannot read it.
export async function defaultFontLacks(text: string): Promise<string[] | null> {
  const bytes = await defaultFontBytes();
  if (!bytes) return null;
  try {
    return findMissingGlyphs(bytes, text);
  } catch {
    return null;
  }
}
