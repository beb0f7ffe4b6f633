// The failure a studio shows: one text per failure, and a character the font
// lacks turned into the font message with its "Dùng Be Vietnam Pro" action.
// When the failure names no character, the page looks it up in the design's
// text itself and says "…" when it cannot tell. Characters that Be Vietnam
// Pro lacks as well (an emoji) are named instead, with the action that
// removes them from the text: switching fonts would fail again.
import { useEffect, useMemo, useState } from 'react';
import { defaultFontLacks, defaultFontRead, missingGlyphsInPage, readDefaultFont } from '../../fonts/pageGlyphs';
import failureTexts from '../../native/failureTexts.json';
import type { StudioJob } from '../../native/builders';

export const GLYPH_FIX_TEXT = 'Dùng Be Vietnam Pro';
export const UNPRINTABLE_FIX_TEXT = 'Bỏ ký tự không in được';
// Shown when not even the page can tell which character the font lacks.
export const UNKNOWN_GLYPH = '…';

// A builder names the character ("UNSUPPORTED_GLYPH: ệ", also inside a
// longer failure), or names none (the native maker builder's
// "UNSUPPORTED_MAKER_GLYPH", a bare "UNSUPPORTED_GLYPH"); the page may
// have turned either code into its sentence (failureTexts.json) already.
const NAMED_GLYPH = /UNSUPPORTED_GLYPH:\s*(.+?)\s*$/u;
const UNNAMED_GLYPH = /UNSUPPORTED_(?:MAKER_)?GLYPH\b/u;
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const NAMED_SENTENCE = new RegExp(`^${escapeRegExp(failureTexts.details.UNSUPPORTED_GLYPH).replace(escapeRegExp('{}'), '(.+)')}$`, 'u');
const UNNAMED_SENTENCES = new Set([failureTexts.codes.UNSUPPORTED_GLYPH, failureTexts.codes.UNSUPPORTED_MAKER_GLYPH]);

export type GlyphFailure = { glyph: string } | { glyph: null };

// Whether a failure is a character the font lacks, and which one if it says.
export function glyphFailure(message: string | undefined): GlyphFailure | null {
  const text = message?.trim() ?? '';
  if (text === '') return null;
  const named = NAMED_GLYPH.exec(text) ?? NAMED_SENTENCE.exec(text);
  if (named) return { glyph: named[1] };
  return UNNAMED_GLYPH.test(text) || UNNAMED_SENTENCES.has(text) ? { glyph: null } : null;
}

// The character a failure names, or null.
export function unsupportedGlyph(message: string | undefined): string | null {
  return glyphFailure(message)?.glyph ?? null;
}

export function glyphMessage(glyph: string): string {
  return `Font đang chọn không có ký tự “${glyph}”. Chọn font hỗ trợ tiếng Việt hoặc bấm “${GLYPH_FIX_TEXT}”.`;
}

export function unprintableMessage(glyphs: readonly string[]): string {
  const named = glyphs.map((g) => `“${g}”`).join(', ');
  return `Không font nào có sẵn in được ${named} (Be Vietnam Pro cũng không có). Bấm “${UNPRINTABLE_FIX_TEXT}” để xóa khỏi nội dung, hoặc tải font riêng có các ký tự này.`;
}

export interface ShownFailure {
  text: string;
  // The character of the font message, whose action is "Dùng Be Vietnam Pro".
  glyph: string | null;
  // Characters no offered font prints, whose action removes them.
  unprintable?: readonly string[];
}

// The failure text a studio shows: the font message for a missing glyph
// (with the characters the page found when the failure names none), else
// the failure itself; `glyph` is set whenever the font message shows.
// `lacking`: the characters of the design that the default font lacks too.
export function shownFailure(error: string, job: StudioJob | null, found: string | null = null, lacking: readonly string[] = []): ShownFailure {
  const failure = glyphFailure(error) ?? glyphFailure(job?.error);
  if (!failure) return { text: error, glyph: null };
  if (lacking.length > 0) return { text: unprintableMessage(lacking), glyph: null, unprintable: lacking };
  const glyph = failure.glyph ?? (found || UNKNOWN_GLYPH);
  return { text: glyphMessage(glyph), glyph };
}

// Removes every one of the characters from a text.
export function withoutCharacters(text: string, characters: readonly string[]): string {
  const drop = new Set(characters);
  return Array.from(text.normalize('NFC'))
    .filter((c) => !drop.has(c))
    .join('');
}

// The failure shown for the page's error and job; `glyphSource` is the
// design's text and font, searched when a glyph failure names no character.
// The page reads the default font as the studio opens, so that the first
// message of a glyph failure already names the way out that works.
export function useShownFailure(error: string, job: StudioJob | null, glyphSource: { text: string; font: string } | undefined): ShownFailure {
  const failureNow = error || job?.error || '';
  const [fontRead, setFontRead] = useState(defaultFontRead);
  // Read at the start, and again at a new failure when a read failed.
  const reading = !!glyphSource && !fontRead;
  useEffect(() => {
    if (!reading) return undefined;
    let live = true;
    void readDefaultFont().then((bytes) => {
      if (live && bytes) setFontRead(true);
    });
    return () => {
      live = false;
    };
  }, [reading, failureNow]);
  const named = glyphFailure(failureNow);
  const failing = !!named && !!glyphSource && fontRead;
  const glyph = named?.glyph ?? null;
  const text = glyphSource?.text ?? '';
  const font = glyphSource?.font ?? '';
  // The characters the page finds itself when the failure names none.
  const found = useMemo(() => (failing && glyph === null ? missingGlyphsInPage(text, font) : []), [failing, glyph, text, font]);
  // Whether the default font would print the design's text (and the named
  // character): only then is switching to it offered.
  const lacking = useMemo(() => (failing ? (defaultFontLacks(text + (glyph ?? '')) ?? []) : []), [failing, glyph, text]);
  return shownFailure(error, job, found.length > 0 ? found.join(' ') : null, lacking);
}
