// "Thư viện emoji": find an emoji by Vietnamese words, pick it in one of two
// drawing sets and hand its SVG picture to the studio as the source picture;
// favourites are kept on the computer and can be exported and imported.
import { useMemo, useState } from 'react';
import { errorText, saveJsonFile } from '../native/bridge';
import { FileButton } from '../studio/inputs';
import {
  emojiAddress,
  emojiFile,
  importFavourites,
  listEmoji,
  loadStoredFavourites,
  normaliseFavourites,
  toggleFavourite,
  EMOJI_LIST,
  EMOJI_PAGE,
  FAVOURITES_KEY,
  type EmojiSet,
} from './emoji';

export interface EmojiLibraryProps {
  onPictureFile: (file: File) => Promise<void> | void;
}

export function EmojiLibrary({ onPictureFile }: EmojiLibraryProps) {
  const [query, setQuery] = useState('');
  const [group, setGroup] = useState(-1);
  const [set, setSet] = useState<EmojiSet>('twemoji');
  const [showAll, setShowAll] = useState(false);
  const [favouritesOnly, setFavouritesOnly] = useState(false);
  const [offset, setOffset] = useState(0);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const [favourites, setFavourites] = useState<string[]>(() => loadStoredFavourites(window.localStorage));

  const shown = useMemo(
    () => listEmoji(EMOJI_LIST.emoji, { query, group, showAll, favouritesOnly, favourites, offset }),
    [query, group, showAll, favouritesOnly, favourites, offset],
  );
  const firstPage = <T,>(set: (v: T) => void) => (v: T) => {
    set(v);
    setOffset(0);
  };

  const store = (next: string[]) => {
    try {
      const list = normaliseFavourites(next);
      window.localStorage.setItem(FAVOURITES_KEY, JSON.stringify(list));
      setFavourites(list);
    } catch {
      setError('Không lưu được emoji yêu thích trên máy.');
    }
  };

  const use = async (index: number) => {
    setLoading(true);
    setError('');
    try {
      await onPictureFile(await emojiFile(shown[index], set));
    } catch (failure) {
      setError(errorText(failure, 'Không đọc được emoji'));
    } finally {
      setLoading(false);
    }
  };

  const importFile = async (file: File) => {
    try {
      if (file.size > 262_144) throw new Error('Danh sách vượt 256 KB');
      store(importFavourites(favourites, JSON.parse(await file.text())));
    } catch (failure) {
      setError(errorText(failure, 'Không nhập được yêu thích'));
    }
  };

  return (
    <details className="emoji-library" data-testid="emoji-library" open>
      <summary>Thư viện emoji</summary>
      <label>
        Tìm emoji tiếng Việt
        <input type="search" value={query} onChange={(e) => firstPage(setQuery)(e.target.value)} />
      </label>
      <label>
        Nhóm emoji
        <select value={group} onChange={(e) => firstPage(setGroup)(Number(e.target.value))}>
          <option value={-1}>Tất cả nhóm</option>
          {EMOJI_LIST.nhom.map((name, i) => (
            <option key={name} value={i}>
              {name}
            </option>
          ))}
        </select>
      </label>
      <label>
        Bộ nét emoji
        <select value={set} onChange={(e) => setSet(e.target.value as EmojiSet)}>
          <option value="twemoji">Twemoji</option>
          <option value="noto">Noto</option>
        </select>
      </label>
      <label>
        <input type="checkbox" checked={showAll} onChange={(e) => firstPage(setShowAll)(e.target.checked)} />
        Hiện cả emoji cần chỉnh trước khi in
      </label>
      <label>
        <input type="checkbox" checked={favouritesOnly} onChange={(e) => firstPage(setFavouritesOnly)(e.target.checked)} />
        {`Chỉ emoji yêu thích (${favourites.length})`}
      </label>
      <button
        type="button"
        disabled={favourites.length === 0}
        onClick={() => void saveJsonFile(favourites, 'emoji-favorites.json').catch((f) => setError(errorText(f, 'Không xuất được yêu thích')))}
      >
        Xuất emoji yêu thích
      </button>
      <FileButton label="Nhập emoji yêu thích" accept=".json,application/json" onFile={(f) => void importFile(f)} />
      <ul className="emoji-grid" data-testid="emoji-grid">
        {shown.map((entry, i) => {
          const favourite = favourites.includes(entry.id);
          return (
            <li key={entry.id}>
              <button type="button" title={entry.ten} aria-label={`Dùng emoji ${entry.ten}`} disabled={loading} onClick={() => void use(i)}>
                <img src={emojiAddress(entry, set)} alt="" width={38} height={38} loading="lazy" />
              </button>
              <button type="button" aria-label={`${favourite ? 'Bỏ yêu thích' : 'Yêu thích'} ${entry.ten}`} onClick={() => store(toggleFavourite(favourites, entry.id))}>
                {favourite ? '★' : '☆'}
              </button>
            </li>
          );
        })}
      </ul>
      <div className="emoji-pager">
        <button type="button" disabled={loading || offset === 0} onClick={() => setOffset((o) => Math.max(0, o - EMOJI_PAGE))}>
          Trang trước
        </button>
        <span>{`Trang ${offset / EMOJI_PAGE + 1}`}</span>
        <button type="button" disabled={loading || shown.length < EMOJI_PAGE} onClick={() => setOffset((o) => o + EMOJI_PAGE)}>
          Trang sau
        </button>
      </div>
      {error && (
        <p role="alert" data-testid="emoji-error">
          {error}
        </p>
      )}
      <p className="note">Twemoji CC-BY 4.0 · Noto Apache 2.0.</p>
    </details>
  );
}
