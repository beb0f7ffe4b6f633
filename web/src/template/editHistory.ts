// Undo and redo of a studio page's settings: up to 20 snapshots, where quick
// edits of one input (same edit group, less than 700 ms apart) merge into a
// single step. `recordEdit` is the pure step; `useEditHistory` runs it on
// every change of the page's value.
import { useCallback, useEffect, useRef, useState } from 'react';

export const HISTORY_LIMIT = 20;
export const MERGE_WINDOW_MS = 700;

export interface HistoryEntry<T> {
  revision: number;
  value: T;
  group: string;
  at: number;
}

export interface HistoryState<T> {
  key: string;
  entries: HistoryEntry<T>[];
  index: number;
  restoring: boolean;
}

export function emptyHistory<T>(key: string): HistoryState<T> {
  return { key, entries: [], index: -1, restoring: false };
}

function replaceAt<T>(entries: HistoryEntry<T>[], index: number, entry: HistoryEntry<T>): HistoryEntry<T>[] {
  const next = entries.slice();
  next[index] = entry;
  return next;
}

export function recordEdit<T>(
  state: HistoryState<T>,
  change: { key: string; revision: number; value: T; group: string; now: number; limit?: number },
): HistoryState<T> {
  const limit = change.limit ?? HISTORY_LIMIT;
  const base = change.key === state.key ? state : emptyHistory<T>(change.key);
  const { entries, index } = base;
  const current = index >= 0 ? entries[index] : undefined;
  if (base.restoring && current) {
    const entry = { revision: change.revision, value: change.value, group: '', at: change.now };
    return { ...base, entries: replaceAt(entries, index, entry), restoring: false };
  }
  if (current && current.revision === change.revision) {
    return { ...base, entries: replaceAt(entries, index, { ...current, value: change.value }), restoring: false };
  }
  const entry = { revision: change.revision, value: change.value, group: change.group, at: change.now };
  const atLast = index === entries.length - 1;
  if (change.group !== '' && index > 0 && atLast && current?.group === change.group && change.now - current.at < MERGE_WINDOW_MS) {
    return { ...base, entries: replaceAt(entries, index, entry), restoring: false };
  }
  const kept = [...entries.slice(0, index + 1), entry];
  while (kept.length > limit) kept.shift();
  return { key: base.key, entries: kept, index: kept.length - 1, restoring: false };
}

export function canUndo(state: HistoryState<unknown>): boolean {
  return state.index > 0;
}

export function canRedo(state: HistoryState<unknown>): boolean {
  return state.index >= 0 && state.index < state.entries.length - 1;
}

export function moveHistory<T>(state: HistoryState<T>, step: -1 | 1): HistoryState<T> {
  const allowed = step < 0 ? canUndo(state) : canRedo(state);
  return allowed ? { ...state, index: state.index + step, restoring: true } : state;
}

export interface EditHistory {
  canUndo: boolean;
  canRedo: boolean;
  undo: () => void;
  redo: () => void;
}

export function useEditHistory<T>(
  key: string,
  revision: number,
  value: T,
  restore: (value: T) => void,
  limit: number = HISTORY_LIMIT,
  group: string = '',
): EditHistory {
  const stateRef = useRef<HistoryState<T>>(emptyHistory<T>(key));
  const restoreRef = useRef(restore);
  restoreRef.current = restore;
  const [, redraw] = useState(0);

  useEffect(() => {
    const before = stateRef.current;
    const next = recordEdit(before, { key, revision, value, group, now: Date.now(), limit });
    stateRef.current = next;
    // The page draws only the two flags: an edit that leaves both as they
    // were needs no second render of the whole page.
    if (canUndo(next) !== canUndo(before) || canRedo(next) !== canRedo(before)) redraw((n) => n + 1);
  }, [key, revision, value, limit, group]);

  const move = useCallback((step: -1 | 1) => {
    const next = moveHistory(stateRef.current, step);
    if (next === stateRef.current) return;
    stateRef.current = next;
    redraw((n) => n + 1);
    restoreRef.current(next.entries[next.index].value);
  }, []);

  return {
    canUndo: canUndo(stateRef.current),
    canRedo: canRedo(stateRef.current),
    undo: useCallback(() => move(-1), [move]),
    redo: useCallback(() => move(1), [move]),
  };
}

// The edit group of the input a change came from: numbers and texts are
// grouped by their label so that typing in one box merges.
export function editGroupOf(element: Element | null): string {
  if (!element) return '';
  const tag = element.tagName.toLowerCase();
  const type = tag === 'input' ? ((element as HTMLInputElement).type || 'text') : '';
  // The page's number box is a text input in the role of a spin button.
  const isNumber = type === 'number' || element.getAttribute('role') === 'spinbutton';
  if (!(tag === 'textarea' || type === 'text' || isNumber)) return '';
  const label = accessibleLabel(element) || enclosingLabelText(element) || element.getAttribute('name') || '';
  return `${isNumber ? 'value' : 'text'}:${label}`;
}

function accessibleLabel(element: Element): string {
  const aria = element.getAttribute('aria-label')?.trim();
  if (aria) return aria;
  const labelledBy = element.getAttribute('aria-labelledby');
  if (labelledBy) {
    const text = labelledBy
      .split(/\s+/)
      .map((id) => element.ownerDocument.getElementById(id)?.textContent?.trim() ?? '')
      .join(' ')
      .trim();
    if (text) return text;
  }
  const id = element.getAttribute('id');
  if (id) {
    const label = element.ownerDocument.querySelector(`label[for="${CSS.escape(id)}"]`);
    if (label) return strippedText(label);
  }
  return '';
}

function enclosingLabelText(element: Element): string {
  const label = element.closest('label');
  return label ? strippedText(label) : '';
}

function strippedText(label: Element): string {
  const copy = label.cloneNode(true) as Element;
  copy.querySelectorAll('input, textarea, select, button, svg').forEach((node) => node.remove());
  return (copy.textContent ?? '').replace(/\s+/g, ' ').trim();
}
