// The fonts that the program's "fonts-characters" pack holds: the members of
// the list the native build writes the pack from (every listed font goes in,
// or the build fails), taken in when the page is built. A catalogue font the
// list lacks stays in the lists, greyed with the reason.
import packList from '../../../tools/font_pack/fonts-characters.tsv?raw';
import { CATALOG_FONTS } from '../text/textCatalog';
import type { BuiltInFont } from './fontSearch';

export const PACK_FONT_MISSING = 'Chưa cài: gói font của chương trình không có font này.';

// The member names of a list text: the first field of each line that is not
// empty or a comment.
export function packMembers(listText: string): Set<string> {
  const members = new Set<string>();
  for (const line of listText.split(/\r?\n/)) {
    if (line === '' || line.startsWith('#')) continue;
    members.add(line.split('\t')[0]);
  }
  return members;
}

export const PACK_MEMBERS = packMembers(packList);

// The fonts with `missing` set on those whose member ("<value>.ttf") the
// pack does not hold.
export function withPackFonts(fonts: readonly BuiltInFont[], members: ReadonlySet<string> = PACK_MEMBERS): BuiltInFont[] {
  return fonts.map((font) => (members.has(font.value + '.ttf') ? font : { ...font, missing: PACK_FONT_MISSING }));
}

// The text catalogue's fonts as this program can build them: the list of the
// text studio's and the template fields' font pickers.
export const CATALOG_PICKER_FONTS = withPackFonts(CATALOG_FONTS);
