// The bank field of the studios: a closed field showing the chosen bank,
// a searchable list (folded search over short name, full name, code and
// BIN) placed above or below the field by the room the window leaves, and
// a hidden native selection list with the same choices.
import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { BANKS, type Bank } from './bankList';

export function foldBankText(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[đĐ]/g, 'd')
    .toLowerCase();
}

export function matchingBanks(search: string, banks: readonly Bank[] = BANKS): Bank[] {
  const needle = foldBankText(search.trim());
  return banks.filter((bank) => foldBankText([bank.shortName, bank.name, bank.code, bank.bin].join(' ')).includes(needle));
}

export function bankFieldText(bin: string): string {
  if (bin === '') return 'Chọn ngân hàng';
  return BANKS.find((bank) => bank.bin === bin)?.shortName ?? `Ngân hàng đã lưu (${bin})`;
}

export interface Placement {
  left: number;
  top: number;
  width: number;
  height: number;
  below: boolean;
}

const EDGE = 8;

// Below when 220 pixels are free there or when below has more room; the
// height is the free room clamped to 100..340, 8 pixels from every edge.
export function placeBankList(field: { left: number; top: number; bottom: number; width: number }, view: { width: number; height: number }): Placement {
  const roomBelow = view.height - field.bottom - EDGE;
  const roomAbove = field.top - EDGE;
  const below = roomBelow >= 220 || roomBelow > roomAbove;
  const height = Math.min(340, Math.max(100, below ? roomBelow : roomAbove));
  const width = Math.min(Math.max(290, field.width), view.width - 16);
  const left = Math.max(EDGE, Math.min(field.left, view.width - EDGE - width));
  const top = below ? field.bottom : field.top - height;
  return { left, top: Math.max(EDGE, Math.min(top, view.height - EDGE - height)), width, height, below };
}

export interface BankPickerProps {
  value: string;
  onChange: (bin: string) => void;
  label?: string;
  disabled?: boolean;
}

export function BankPicker({ value, onChange, label = 'Ngân hàng', disabled }: BankPickerProps) {
  const id = useId();
  const fieldRef = useRef<HTMLButtonElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [highlight, setHighlight] = useState(0);
  const [placement, setPlacement] = useState<Placement | null>(null);
  const matches = matchingBanks(search);

  const openList = () => {
    if (disabled) return;
    setSearch('');
    setHighlight(Math.max(0, BANKS.findIndex((bank) => bank.bin === value)));
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    setPlacement(null);
    if (refocus) fieldRef.current?.focus();
  };
  const choose = (bank: Bank | undefined) => {
    if (!bank) return;
    onChange(bank.bin);
    close(true);
  };

  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const rect = fieldRef.current?.getBoundingClientRect();
      if (rect) setPlacement(placeBankList(rect, { width: window.innerWidth, height: window.innerHeight }));
    };
    place();
    window.addEventListener('scroll', place, true);
    window.addEventListener('resize', place);
    return () => {
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
    };
  }, [open]);

  const placed = placement !== null;
  useEffect(() => {
    if (open && placed) searchRef.current?.focus();
  }, [open, placed]);

  useEffect(() => {
    if (!open) return;
    const outside = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!listRef.current?.contains(target) && !fieldRef.current?.contains(target)) close(false);
    };
    document.addEventListener('pointerdown', outside);
    return () => document.removeEventListener('pointerdown', outside);
  }, [open]);

  const onFieldKey = (event: KeyboardEvent) => {
    if (['ArrowDown', 'ArrowUp', 'Enter', ' '].includes(event.key)) {
      event.preventDefault();
      openList();
    }
  };
  const onListKey = (event: KeyboardEvent) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setHighlight((h) => Math.max(0, Math.min(matches.length - 1, h + step)));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      choose(matches[highlight]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close(true);
    } else if (event.key === 'Tab') {
      close(false);
    }
  };

  return (
    <span className="bank-picker">
      <span id={`${id}-label`} className="bank-picker-label">
        {label}
      </span>
      <button
        ref={fieldRef}
        type="button"
        className="bank-picker-field"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-labelledby={`${id}-label ${id}-value`}
        disabled={disabled}
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={onFieldKey}
      >
        <span id={`${id}-value`}>{bankFieldText(value)}</span>
      </button>
      <select className="visually-hidden" tabIndex={-1} aria-hidden="true" value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)}>
        <option value="">Chọn ngân hàng</option>
        {value !== '' && !BANKS.some((bank) => bank.bin === value) ? <option value={value}>{bankFieldText(value)}</option> : null}
        {BANKS.map((bank) => (
          <option key={bank.bin} value={bank.bin}>{`${bank.shortName} — ${bank.name}`}</option>
        ))}
      </select>
      {open && placement
        ? createPortal(
            <div
              ref={listRef}
              className="bank-picker-popup"
              style={{ position: 'fixed', left: placement.left, top: placement.top, width: placement.width, maxHeight: placement.height }}
              onKeyDown={onListKey}
            >
              <input
                ref={searchRef}
                type="search"
                aria-label="Tìm tên ngân hàng…"
                placeholder="Tìm tên ngân hàng…"
                value={search}
                aria-controls={`${id}-list`}
                aria-activedescendant={matches[highlight] ? `${id}-${matches[highlight].bin}` : undefined}
                onChange={(event) => {
                  setSearch(event.target.value);
                  setHighlight(0);
                }}
              />
              {matches.length === 0 ? (
                <p>Không tìm thấy ngân hàng.</p>
              ) : (
                <div role="listbox" id={`${id}-list`} aria-label={label}>
                  {matches.map((bank, index) => (
                    <div
                      key={bank.bin}
                      id={`${id}-${bank.bin}`}
                      role="option"
                      aria-selected={bank.bin === value}
                      className={index === highlight ? 'is-highlighted' : undefined}
                      onPointerDown={(event) => event.preventDefault()}
                      onClick={() => choose(bank)}
                    >
                      <strong>{bank.shortName}</strong> <span>{bank.name}</span>
                    </div>
                  ))}
                </div>
              )}
            </div>,
            document.body,
          )
        : null}
    </span>
  );
}
