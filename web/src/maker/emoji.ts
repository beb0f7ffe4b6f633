// The emoji library's rules: folding Vietnamese text for search, the listing
// with its filters and pages, the picture address of an entry in either
// drawing set, and the favourites list.
import list from './emojiList.json';

export interface EmojiEntry {
  id: string;
  tep: string;
  ten: string;
  tu: string;
  nhom: number;
  hang: number;
}

export interface EmojiList {
  nhom: string[];
  emoji: EmojiEntry[];
}

export const EMOJI_LIST = list as EmojiList;
export type EmojiSet = 'twemoji' | 'noto';
export const EMOJI_PAGE = 72;
export const FAVOURITES_KEY = 'kvt:emoji-favorites:v1';
export const EMOJI_INVALID = 'Emoji không hợp lệ';
export const EMOJI_MISSING = 'Bộ nét này chưa có emoji đã chọn';
export const FAVOURITES_NOT_LIST = 'Danh sách emoji yêu thích phải là mảng';

export function foldText(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLocaleLowerCase('vi').replace(/đ/g, 'd');
}

export interface EmojiFilter {
  query: string;
  group: number;
  showAll: boolean;
  favouritesOnly: boolean;
  favourites: string[];
  offset: number;
}

// Folded once per entry: the list is long and searched on every keystroke.
const folded = new WeakMap<EmojiEntry, string>();
function searchText(e: EmojiEntry): string {
  let text = folded.get(e);
  if (text === undefined) {
    text = foldText(`${e.ten} ${e.tu} ${e.id}`);
    folded.set(e, text);
  }
  return text;
}

export function listEmoji(entries: EmojiEntry[], f: EmojiFilter): EmojiEntry[] {
  const favourites = new Set(f.favourites);
  const query = foldText(f.query.trim());
  return entries
    .filter(
      (e) =>
        (!f.favouritesOnly || favourites.has(e.id)) &&
        (f.showAll || e.hang === 0) &&
        (f.group < 0 || e.nhom === f.group) &&
        (!query || searchText(e).includes(query)),
    )
    .slice(f.offset, f.offset + EMOJI_PAGE);
}

export function emojiAddress(entry: Pick<EmojiEntry, 'tep'>, set: string): string {
  if ((set !== 'twemoji' && set !== 'noto') || !/^[0-9a-f]+(-[0-9a-f]+)*$/.test(entry.tep)) throw new Error(EMOJI_INVALID);
  return `${set === 'twemoji' ? '/emoji/svg/' : '/emoji/noto/'}${entry.tep}.svg`;
}

// The picture of an entry as the file the studio loads.
export async function emojiFile(entry: EmojiEntry, set: string, fetcher: typeof fetch = fetch): Promise<File> {
  const response = await fetcher(emojiAddress(entry, set));
  if (!response.ok) throw new Error(EMOJI_MISSING);
  return new File([await response.blob()], `${entry.id}.svg`, { type: 'image/svg+xml' });
}

const KNOWN = new Set(EMOJI_LIST.emoji.map((e) => e.id));

// The list's id of a kept favourite. Earlier lists named a character that
// shows as emoji by itself with a variation selector ("1f44d-fe0f" for
// "1f44d"); favourites stored or exported then stay favourites.
function favouriteId(value: unknown, known: Set<string>): string | null {
  if (typeof value !== 'string') return null;
  if (known.has(value)) return value;
  const bare = /^[0-9a-f]+-fe0f$/.test(value) ? value.slice(0, -'-fe0f'.length) : null;
  return bare !== null && known.has(bare) ? bare : null;
}

export function normaliseFavourites(value: unknown, known: Set<string> = KNOWN): string[] {
  if (!Array.isArray(value)) throw new Error(FAVOURITES_NOT_LIST);
  const out: string[] = [];
  for (const entry of value.slice(0, 2000)) {
    if (out.length >= 200) break;
    const id = favouriteId(entry, known);
    if (id !== null && !out.includes(id)) out.push(id);
  }
  return out;
}

export function toggleFavourite(list: string[], id: string, known: Set<string> = KNOWN): string[] {
  return normaliseFavourites(list.includes(id) ? list.filter((x) => x !== id) : [id, ...list], known);
}

export function importFavourites(list: string[], parsed: unknown, known: Set<string> = KNOWN): string[] {
  const raw = parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as { emoYeuThich?: unknown }).emoYeuThich : parsed;
  return normaliseFavourites([...normaliseFavourites(raw, known), ...list], known);
}

export function loadStoredFavourites(storage: Pick<Storage, 'getItem'>): string[] {
  try {
    return normaliseFavourites(JSON.parse(storage.getItem(FAVOURITES_KEY) ?? '[]'));
  } catch {
    return [];
  }
}
