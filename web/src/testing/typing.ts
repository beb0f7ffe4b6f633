import { act } from 'react';
import { expect } from 'vitest';

// Types `text` into a box as the web view reports an edit: the new value,
// then the input event React listens to.
export function typeInto(box: HTMLInputElement, text: string): void {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(box, text);
    box.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

export function leave(box: HTMLInputElement): void {
  act(() => box.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
}

// Types the texts one after another, as keys pressed one at a time would
// leave them, each shown as typed (`check` looks at the page after each),
// then leaves the box.
export function typeInTurn(box: HTMLInputElement, texts: readonly string[], check: (index: number) => void = () => {}): void {
  texts.forEach((text, index) => {
    typeInto(box, text);
    expect(box.value).toBe(text);
    check(index);
  });
  leave(box);
}
