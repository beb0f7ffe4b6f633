// The font chooser of the studios: a button that opens a floating,
// searchable list of the built-in fonts followed, on the desktop, by the
// fonts installed on the computer, whose samples the native side draws
// only when they come near the visible part of the list. A built-in font
// that cannot be built here is shown greyed with its reason and cannot be
// chosen.
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { isDesktopHost } from '../native/bridge';
import { buttonText, fontOptions, placeList, type BuiltInFont, type FontOption, type ListPlace } from './fontSearch';
import { installedFontSample, installedFonts, isInstalledId, sampleUrl, type InstalledFont } from './installedFonts';

export interface FontPickerProps {
  fonts: readonly BuiltInFont[];
  allowInstalled?: boolean;
  value: string;
  name?: string;
  disabled?: boolean;
  onChange: (id: string) => void;
}

function InstalledSample({ font, root }: { font: FontOption; root: HTMLElement | null }) {
  const [svg, setSvg] = useState<string | null>(null);
  const holder = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const node = holder.current;
    if (!node) return undefined;
    let live = true;
    const ask = () => {
      installedFontSample(font.id)
        .then((text) => live && setSvg(text))
        .catch(() => {});
    };
    if (typeof IntersectionObserver === 'undefined') {
      ask();
      return () => {
        live = false;
      };
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          observer.disconnect();
          ask();
        }
      },
      { root, rootMargin: '100px' },
    );
    observer.observe(node);
    return () => {
      live = false;
      observer.disconnect();
    };
  }, [font.id, root]);
  return (
    <span ref={holder} className="font-sample">
      {svg ? <img src={sampleUrl(svg)} alt={`Mẫu font ${font.label}`} /> : 'Đang tải mẫu chữ…'}
    </span>
  );
}

export function FontPicker({ fonts, allowInstalled = true, value, name, disabled, onChange }: FontPickerProps) {
  const listId = useId();
  const useInstalled = allowInstalled && isDesktopHost();
  const [installed, setInstalled] = useState<InstalledFont[] | null>(useInstalled ? null : []);
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [active, setActive] = useState(0);
  const [place, setPlace] = useState<ListPlace | null>(null);
  const [listNode, setListNode] = useState<HTMLDivElement | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const searchBox = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!useInstalled) return undefined;
    let live = true;
    void installedFonts().then((list) => live && setInstalled(list));
    return () => {
      live = false;
    };
  }, [useInstalled]);

  const options = useMemo(() => fontOptions(fonts, installed ?? [], search), [fonts, installed, search]);
  // The hidden select's options, which list every installed font: the same
  // elements while the lists stay, so that a render for the value or the
  // disabled state leaves them alone.
  const builtInOptions = useMemo(
    () =>
      fonts.map((font) => (
        <option key={font.value} value={font.value} disabled={Boolean(font.missing)}>
          {font.label}
        </option>
      )),
    [fonts],
  );
  const installedOptions = useMemo(
    () =>
      (installed ?? []).map((font) => (
        <option key={font.id} value={font.id}>
          {font.label}
        </option>
      )),
    [installed],
  );
  const accessibleName = `Chọn ${name ?? 'font chữ'}`;

  const measure = () => {
    const rect = button.current?.getBoundingClientRect();
    if (rect) setPlace(placeList(rect, { width: window.innerWidth, height: window.innerHeight }));
  };

  const openList = () => {
    if (disabled) return;
    const all = fontOptions(fonts, installed ?? [], '');
    setSearch('');
    setActive(Math.max(0, all.findIndex((option) => option.id === value)));
    measure();
    setOpen(true);
  };

  const close = (focusButton: boolean) => {
    setOpen(false);
    if (focusButton) button.current?.focus();
  };

  const choose = (option: FontOption) => {
    if (option.missing) return;
    onChange(option.id);
    close(true);
  };

  useLayoutEffect(() => {
    if (!open) return undefined;
    searchBox.current?.focus();
    const follow = () => measure();
    const outside = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!listNode?.contains(target) && !button.current?.contains(target)) setOpen(false);
    };
    window.addEventListener('resize', follow);
    window.addEventListener('scroll', follow, true);
    document.addEventListener('pointerdown', outside);
    return () => {
      window.removeEventListener('resize', follow);
      window.removeEventListener('scroll', follow, true);
      document.removeEventListener('pointerdown', outside);
    };
  }, [open, listNode]);

  useEffect(() => {
    if (!open || !listNode) return;
    listNode.querySelector(`[data-index="${active}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [active, open, listNode]);

  const onListKey = (event: KeyboardEvent) => {
    const last = options.length - 1;
    const moves: Record<string, () => number> = {
      ArrowDown: () => Math.min(last, active + 1),
      ArrowUp: () => Math.max(0, active - 1),
      Home: () => 0,
      End: () => last,
    };
    if (moves[event.key]) {
      event.preventDefault();
      setActive(Math.max(0, moves[event.key]()));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (options[active]) choose(options[active]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close(true);
    }
  };

  const missingInstalled = isInstalledId(value) && !(installed ?? []).some((font) => font.id === value);

  return (
    <span className="font-picker">
      <button
        ref={button}
        type="button"
        className="font-picker-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={(event) => {
          if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            event.preventDefault();
            openList();
          }
        }}
      >
        {/* The name leads with what the button does and ends with what it
            shows, so the visible text is part of the accessible name. */}
        <span className="visually-hidden">{accessibleName}: </span>
        {buttonText(value, fonts, installed)}
      </button>
      {/* Out of sight but not hidden: forms and assistive tools read and set the choice here. */}
      <select className="visually-hidden" aria-label={accessibleName} tabIndex={-1} value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)}>
        <optgroup label="Font Brelvo">{builtInOptions}</optgroup>
        <optgroup label="Font trên máy">
          {installedOptions}
          {missingInstalled ? <option value={value}>Font không có trên máy này</option> : null}
        </optgroup>
      </select>
      {open && place
        ? createPortal(
            <div
              ref={setListNode}
              className="font-picker-list"
              style={{ position: 'fixed', top: place.top, left: place.left, width: place.width, maxHeight: place.height }}
              onKeyDown={onListKey}
            >
              <input
                ref={searchBox}
                type="search"
                aria-label="Tìm font theo tên"
                placeholder="Tìm tên font…"
                value={search}
                aria-controls={listId}
                aria-activedescendant={options[active] ? `${listId}-${active}` : undefined}
                onChange={(event) => {
                  setSearch(event.target.value);
                  setActive(0);
                }}
              />
              <div role="listbox" id={listId} aria-label={accessibleName} className="font-picker-options">
                {options.length === 0 ? <p className="font-picker-empty">Không tìm thấy font.</p> : null}
                {options.map((option, index) => (
                  <div
                    key={option.id}
                    id={`${listId}-${index}`}
                    role="option"
                    data-index={index}
                    data-font={option.id}
                    aria-selected={option.id === value}
                    aria-disabled={option.missing ? true : undefined}
                    className={`font-picker-option${index === active ? ' is-active' : ''}${option.missing ? ' is-missing' : ''}`}
                    onPointerDown={(event) => event.preventDefault()}
                    onClick={() => choose(option)}
                  >
                    <span className="font-picker-label">
                      {option.label}
                      {option.installed ? <small> Trên máy</small> : null}
                    </span>
                    {option.missing ? <small className="font-picker-missing">{option.missing}</small> : null}
                    {option.installed ? (
                      <InstalledSample font={option} root={listNode} />
                    ) : option.previewUrl ? (
                      // A font the page has no sample of shows its name alone.
                      <img className="font-sample" src={option.previewUrl} alt="" loading="lazy" onError={(event) => (event.currentTarget.hidden = true)} />
                    ) : null}
                  </div>
                ))}
              </div>
            </div>,
            document.body,
          )
        : null}
    </span>
  );
}
