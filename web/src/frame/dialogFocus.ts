// The focus rule of the modal dialogs: the dialog takes the focus when it
// opens, Escape closes it (and goes no further), Tab and Shift+Tab wrap
// between its first and last visible focusable elements, and on closing the
// focus goes back where it was (or to a given element).
import { useEffect, useRef, type RefObject } from 'react';

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex="0"]';

function visibleFocusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !(el instanceof HTMLInputElement && el.type === 'hidden') && el.getClientRects().length > 0,
  );
}

export interface DialogFocusOptions {
  initial?: RefObject<HTMLElement | null>;
  returnTo?: RefObject<HTMLElement | null>;
}

export function useDialogFocus(dialog: RefObject<HTMLElement | null>, onClose: () => void, options: DialogFocusOptions = {}): void {
  const { initial, returnTo } = options;
  // The latest close handler, so that a new handler on every render does not
  // move the focus back to the start.
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const root = dialog.current;
    if (!root) return;
    const previous = document.activeElement as HTMLElement | null;
    (initial?.current ?? root).focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        close.current();
        return;
      }
      if (event.key !== 'Tab') return;
      const items = visibleFocusables(root);
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      const at = document.activeElement;
      if (event.shiftKey && (at === first || !root.contains(at))) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (at === last || !root.contains(at))) {
        event.preventDefault();
        first.focus();
      }
    };
    root.addEventListener('keydown', onKey);
    return () => {
      root.removeEventListener('keydown', onKey);
      (returnTo?.current ?? previous)?.focus?.();
    };
  }, [dialog, initial, returnTo]);
}
