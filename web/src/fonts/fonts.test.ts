// Fonts in the page: the glyph check on small hand-made fonts and on the
// page's own default font, the print check's warnings and fixes, the
// picker's search, list placement and button text.
import { existsSync, readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { NOT_INSTALLED_MARK, buttonText, fontOptions, placeList } from './fontSearch';
import { PACK_FONT_MISSING, PACK_MEMBERS, packMembers, withPackFonts } from './packFonts';
import { fontFiles, previewName, previewSources } from '../../scripts/font-assets.mjs';
import { FONT_INVALID, NO_UNICODE_TABLE, TABLES_MISSING, UNSUPPORTED_UNICODE_TABLE, findMissingGlyphs } from './glyphCoverage';
import { readInstalledFonts } from './installedFonts';
import { FONT_DATA_INVALID, NOZZLE_INVALID, cleanText, decodeFontData, isFontData, printWarnings, strengthen, withVietnameseFont } from './printCheck';
import { CATALOG_FONTS, DEFAULTS } from '../text/textCatalog';
import { DEFAULT_TEXT } from '../maker/makerDocument';

// ---- Small fonts: a table directory with one "cmap" -------------------------

const u16 = (v: number) => [(v >> 8) & 0xff, v & 0xff];
const u32 = (v: number) => [...u16(v >>> 16), ...u16(v & 0xffff)];

interface Segment {
  start: number;
  end: number;
  delta: number;
  glyphs?: number[];
}

function format4(segments: Segment[]): number[] {
  const all = [...segments, { start: 0xffff, end: 0xffff, delta: 1 }];
  const n = all.length;
  const glyphArrays: number[][] = all.map((s) => s.glyphs ?? []);
  const ends = all.flatMap((s) => u16(s.end));
  const starts = all.flatMap((s) => u16(s.start));
  const deltas = all.flatMap((s) => u16(s.delta & 0xffff));
  // The offset of segment i's glyphs, counted from its own idRangeOffset entry.
  let glyphStart = 0;
  const offsets = all.flatMap((s, i) => {
    if (!s.glyphs) return u16(0);
    const offset = 2 * (n - i) + 2 * glyphStart;
    glyphStart += s.glyphs.length;
    return u16(offset);
  });
  const body = [...ends, ...u16(0), ...starts, ...deltas, ...offsets, ...glyphArrays.flat().flatMap(u16)];
  return [...u16(4), ...u16(14 + body.length), ...u16(0), ...u16(2 * n), ...u16(0), ...u16(0), ...u16(0), ...body];
}

function format12(groups: [number, number, number][], count = groups.length): number[] {
  return [...u16(12), ...u16(0), ...u32(16 + 12 * groups.length), ...u32(0), ...u32(count), ...groups.flatMap(([s, e, g]) => [...u32(s), ...u32(e), ...u32(g)])];
}

function font(subtables: [number, number, number[]][], tag = 'cmap'): Uint8Array {
  const records: number[] = [];
  const bodies: number[] = [];
  let at = 4 + 8 * subtables.length;
  for (const [platform, encoding, table] of subtables) {
    records.push(...u16(platform), ...u16(encoding), ...u32(at));
    bodies.push(...table);
    at += table.length;
  }
  const cmap = [...u16(0), ...u16(subtables.length), ...records, ...bodies];
  const header = [...u32(0x00010000), ...u16(1), ...u16(16), ...u16(0), ...u16(0)];
  const record = [...Array.from(tag, (c) => c.charCodeAt(0)), ...u32(0), ...u32(28), ...u32(cmap.length)];
  return new Uint8Array([...header, ...record, ...cmap]);
}

const A = 0x41;

describe('glyph coverage', () => {
  test.each([
    ['delta segment covers A–C, not D', font([[3, 1, format4([{ start: A, end: A + 2, delta: -60 }])]]), 'ABCD', ['D']],
    ['delta leading to glyph 0 is missing', font([[3, 1, format4([{ start: A, end: A, delta: -A }])]]), 'A', ['A']],
    ['idRangeOffset to glyph 0 is missing', font([[0, 3, format4([{ start: A, end: A + 1, delta: 0, glyphs: [0, 7] }])]]), 'AB', ['A']],
    ['idRangeOffset with delta to 0 is missing', font([[3, 1, format4([{ start: A, end: A, delta: -7, glyphs: [7] }])]]), 'A', ['A']],
    ['format 12 covers astral characters', font([[3, 10, format12([[0x1f600, 0x1f64f, 10]])]]), '😀A', ['A']],
    ['format 12 group starting at glyph 0 misses its first code', font([[3, 10, format12([[A, A + 1, 0]])]]), 'AB', ['A']],
    ['either used subtable may cover', font([[3, 1, format4([{ start: A, end: A, delta: 1 }])], [3, 10, format12([[A + 1, A + 1, 3]])]]), 'AB', []],
    ['white space is skipped, repeats reported once, in order', font([[3, 1, format4([{ start: A, end: A, delta: 1 }])]]), 'ZA Z\tYA', ['Z', 'Y']],
    ['format 4 never covers code points above U+FFFF', font([[3, 1, format4([{ start: A, end: A, delta: 1 }])]]), '😀', ['😀']],
  ])('%s', (_, bytes, text, missing) => {
    expect(findMissingGlyphs(bytes, text)).toEqual(missing);
  });

  test.each([
    ['fewer than 12 bytes', new Uint8Array(11), FONT_INVALID],
    ['a table record past the end', new Uint8Array([0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x63, 0x6d, 0x61, 0x70]), TABLES_MISSING],
    ['no cmap', font([[3, 1, format4([])]], 'glyf'), NO_UNICODE_TABLE],
    ['only a Macintosh cmap', font([[1, 0, format4([{ start: A, end: A, delta: 1 }])]]), UNSUPPORTED_UNICODE_TABLE],
    ['a Unicode cmap of format 6', font([[3, 1, [...u16(6), ...u16(10), 0, 0, 0, 0, 0, 0]]]), UNSUPPORTED_UNICODE_TABLE],
    ['more than 100,000 groups', font([[3, 10, format12([[A, A, 1]], 100_001)]]), FONT_INVALID],
    ['groups past the end', font([[3, 10, format12([[A, A, 1]], 2)]]), FONT_INVALID],
  ])('%s: %s', (_, bytes, message) => {
    expect(() => findMissingGlyphs(bytes, 'A')).toThrow(message);
  });

  const shipped = new URL('../../../deps/fonts/BeVietnamProBold.ttf', import.meta.url);
  test.skipIf(!existsSync(shipped))('the default font covers Vietnamese, decomposed or not, and lacks CJK', () => {
    const bytes = readFileSync(shipped);
    expect(findMissingGlyphs(bytes, 'Nguyễn Thị Ngọc Ánh Đặng')).toEqual([]);
    expect(findMissingGlyphs(bytes, 'Ngo\u0323c')).toEqual([]);
    expect(findMissingGlyphs(bytes, 'An 中文 中')).toEqual(['中', '文']);
  });
});

describe('print check', () => {
  const codes = (p: Record<string, unknown>, nozzle = 0.4) => printWarnings(p, nozzle).map((w) => w.code);
  test.each([
    ['the catalogue defaults', { ...DEFAULTS }, []],
    ['a decomposed Vietnamese name', { ...DEFAULTS, chu: 'Nguye\u0303n' }, ['normalize']],
    ['a zero-width space', { ...DEFAULTS, chu: 'An\u200Bh' }, ['normalize']],
    ['a blank text', { ...DEFAULTS, chu: '  ' }, ['empty']],
    ['small text for the nozzle', { ...DEFAULTS, caoChu: 3.9 }, ['small']],
    ['maker text size below 10 d', { s: 'An', size: 3 }, ['small']],
    ['separated letters', { ...DEFAULTS, tachRoi: true }, ['islands']],
    ['bridges off', { ...DEFAULTS, noiManh: false }, ['bridge']],
    ['a thin bridge', { ...DEFAULTS, beRongCau: 0.6 }, ['thin-bridge']],
    ['a thin ring wall', { ...DEFAULTS, banKinhTai: 3, banKinhLo: 2.1 }, ['ring']],
  ])('%s', (_, p, expected) => {
    expect(codes(p)).toEqual(expected);
  });

  test.each([0.05, 1.25, Number.NaN])('nozzle %s is refused', (nozzle) => {
    expect(() => printWarnings(DEFAULTS, nozzle)).toThrow(NOZZLE_INVALID);
    expect(() => strengthen(DEFAULTS, nozzle)).toThrow(NOZZLE_INVALID);
  });

  test('strengthening composes the text, widens bridge and ring wall, joins the letters', () => {
    const p = { ...DEFAULTS, chu: 'Nguye\u0302\u0303n\u200B', chuPhu: 'Ha\u0300', beRongCau: 0.6, noiManh: false, tachRoi: true, banKinhTai: 2.5, banKinhLo: 2.1 };
    const next = strengthen(p, 0.4);
    expect(next).toMatchObject({ chu: 'Nguyễn', chuPhu: 'Hà', noiManh: true, beRongCau: 0.8, tachRoi: false, banKinhTai: 3.3 });
    expect(printWarnings(next, 0.4)).toEqual([]);
    expect(cleanText('a\u0000b\uFEFF')).toBe('ab');
  });

  // A font kept as text in a design: what the page's reader writes (padded
  // or not) decodes; anything else is refused in Vietnamese, not by atob.
  test.each([
    ['QUJD', true],
    ['QUI=', true],
    ['QUI', true],
    ['', true],
    ['QUJDR', false],
    ['QU JD', false],
    ['QUJD\n', false],
    ['QUJD=', false],
    ['không phải font', false],
  ])('custom font text %j is Base64: %s', (text, good) => {
    expect(isFontData(text)).toBe(good);
    if (good) expect(decodeFontData(text)).toBeInstanceOf(Uint8Array);
    else expect(() => decodeFontData(text)).toThrow(FONT_DATA_INVALID);
  });

  test('the Vietnamese font switch resets only the members the settings have', () => {
    const text = withVietnameseFont({ ...DEFAULT_TEXT, font: 'Lobster' });
    expect(Object.keys(text).sort()).toEqual(Object.keys(DEFAULT_TEXT).sort());
    expect(text.font).toBe('BeVietnamProBold');
    expect(withVietnameseFont({ ...DEFAULTS, font: 'Lobster', fontData: 'QUJD', nguonFont: 'google', googleHo: 'X', googleTep: 'y.ttf' })).toMatchObject({
      font: 'BeVietnamProBold', fontData: '', nguonFont: 'kem-san', googleHo: '', googleTep: '',
    });
  });
});

describe('font picker', () => {
  const installed = [
    { id: `system:${'a'.repeat(64)}`, family: 'Tiếng Đẹp', style: 'Regular', label: 'Tiếng Đẹp Regular' },
    { id: `system:${'b'.repeat(64)}`, family: 'Noto', style: 'Bold', label: 'Noto Sans Bold' },
  ];

  test.each([
    ['viet', ['BeVietnamPro', 'BeVietnamProBold']],
    ['  VIET ', ['BeVietnamPro', 'BeVietnamProBold']],
    ['tieng dep', ['Tiếng Đẹp Regular']],
    ['đẹp', ['Tiếng Đẹp Regular']],
    ['khong-co-font-nay', []],
  ])('searching "%s"', (search, labels) => {
    expect(fontOptions(CATALOG_FONTS, installed, search).map((o) => o.label)).toEqual(labels);
  });

  test('built-in fonts come first, installed ones after, marked', () => {
    const all = fontOptions(CATALOG_FONTS, installed, '');
    expect(all).toHaveLength(141);
    expect(all.slice(-2).every((o) => o.installed)).toBe(true);
  });

  test.each([
    ['a catalogue font shows the page\'s preview file', [{ value: 'BeVietnamProBold', label: 'BeVietnamProBold' }], './fonts/previews/bevietnamprobold.svg'],
    ['a template font keeps its own picture', [{ value: 'x', label: 'X', previewUrl: '/fonts/previews/plyform-x.svg' }], '/fonts/previews/plyform-x.svg'],
  ])('%s', (_, fonts, url) => {
    expect(fontOptions(fonts, [], '')[0].previewUrl).toBe(url);
  });

  // The page's font files come from the fetched fonts: a sample of every
  // font the page's lists and the template runtime name (the catalogue's,
  // the timetable's codes, "plyform-" + the runtime's ids), the default
  // font, its outline data and the licence with each family's copyright.
  test.skipIf(!existsSync(new URL('../../../deps/fonts/BeVietnamProBold.ttf', import.meta.url)))('the build writes a sample of every font the page names, and the default font with its licence', () => {
    const files = fontFiles();
    const names = previewSources().map((source) => source.name);
    expect(new Set(names).size).toBe(246);
    const sampled = (name: string) => /^<svg [^>]*viewBox="[-\d. ]+"><path fill="#27313d" d="M/.test(String(files.get(name)));
    expect(names.filter((name) => !sampled(name))).toEqual([]);
    for (const font of CATALOG_FONTS) expect(names).toContain(previewName(font.value));
    for (const url of ['./fonts/previews/cherrybomb.svg', './fonts/previews/baloo2.svg', '/fonts/previews/plyform-tiltwarp.svg', '/fonts/previews/plyform-noto-serif-italic.svg']) {
      expect(names).toContain(url.replace(/^\.?\//, ''));
    }
    expect(previewName('BeVietnamProBold')).toBe('fonts/previews/bevietnamprobold.svg');
    expect((files.get('fonts/BeVietnamProBold.ttf') as Uint8Array).length).toBeGreaterThan(100_000);
    const typeface = JSON.parse(String(files.get('fonts/be-vietnam-pro-bold.typeface.json')));
    expect(typeface.glyphs['Ệ'].o).toMatch(/^m /);
    const licence = String(files.get('fonts/LICENSE-ofl.txt'));
    expect(licence).toContain('SIL OPEN FONT LICENSE Version 1.1');
    expect(licence).toMatch(/^Be Vietnam Pro: Copyright 2021 The Be Vietnam Pro Project Authors/m);
    expect(licence).toMatch(/^Tilt Warp: Copyright/m);
    // DejaVu is under its own licence, with the other notices.
    expect(licence).not.toContain('DejaVu');
  });

  test.each([
    ['a built-in font', 'Lobster', installed, 'Lobster'],
    ['an installed font', installed[1].id, installed, 'Noto Sans Bold'],
    ['an absent installed font after the list came', `system:${'c'.repeat(64)}`, installed, 'Font không có trên máy này'],
    ['an installed font before the list came', `system:${'c'.repeat(64)}`, null, 'Đang kiểm tra font…'],
    ['nothing known', 'KhongCo', installed, 'Chọn font'],
  ])('the button shows %s', (_, value, list, text) => {
    expect(buttonText(value, CATALOG_FONTS, list)).toBe(text);
  });

  test('a catalogue font the pack lacks is marked, and so is its button', () => {
    const members = packMembers('# comment\nLobster.ttf\tpkg\t1\t400Regular\tOFL-1.1\tx\r\n\nInter.ttf\tpkg\n');
    expect([...members]).toEqual(['Lobster.ttf', 'Inter.ttf']);
    const fonts = withPackFonts(CATALOG_FONTS, members);
    expect(fonts.filter((font) => !font.missing).map((font) => font.value)).toEqual(['Inter', 'Lobster']);
    expect(fonts.find((font) => font.value === 'Chewy')?.missing).toBe(PACK_FONT_MISSING);
    expect(fontOptions(fonts, [], 'chewy')[0].missing).toBe(PACK_FONT_MISSING);
    expect(buttonText('Chewy', fonts, [])).toBe('Chewy' + NOT_INSTALLED_MARK);
    expect(buttonText('Lobster', fonts, [])).toBe('Lobster');
    // The program's own pack holds every catalogue font.
    expect(withPackFonts(CATALOG_FONTS, PACK_MEMBERS).filter((font) => font.missing)).toEqual([]);
  });

  test('the installed list keeps only well-formed entries', () => {
    const reply = [...installed, { id: 'system:xyz', label: 'Bad' }, { id: `system:${'d'.repeat(64)}`, label: 3 }, null];
    expect(readInstalledFonts(reply)).toEqual(installed);
    expect(readInstalledFonts({})).toEqual([]);
  });

  test.each([
    ['room below', { top: 100, bottom: 130, left: 50, width: 200 }, { top: 130, left: 50, width: 270, height: 360, below: true }],
    ['little room below, more above', { top: 700, bottom: 730, left: 50, width: 200 }, { top: 340, left: 50, width: 270, height: 360, below: false }],
    ['near the right edge', { top: 100, bottom: 130, left: 900, width: 300 }, { top: 130, left: 692, width: 300, height: 360, below: true }],
    ['a narrow window', { top: 100, bottom: 130, left: 0, width: 200 }, { top: 130, left: 0, width: 234, height: 360, below: true }, { width: 250, height: 800 }],
  ])('the list with %s', (_, button, place, window = { width: 1000, height: 800 }) => {
    expect(placeList(button, window)).toEqual(place);
  });
});
