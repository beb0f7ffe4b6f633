// The inspector's parameter search over the drawn panels: folding, the
// highlight of matching labels and summaries, and opening (then closing
// again) the blocks that enclose a match.

export const SEARCH_MATCH_CLASS = 'configuration-search-match';
const OPENED_MARK = 'data-search-opened';
const LEFT_OUT = 'input, textarea, select, button, img, svg, picture, [data-font-picker]';

export function foldParameterText(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/đ/g, 'd').replace(/Đ/g, 'D').toLocaleLowerCase('vi');
}

export function textMatches(text: string, query: string): boolean {
  const folded = foldParameterText(query).trim();
  return folded !== '' && foldParameterText(text).includes(folded);
}

function matchText(element: Element): string {
  const copy = element.cloneNode(true) as Element;
  copy.querySelectorAll(LEFT_OUT).forEach((node) => node.remove());
  return (copy.textContent ?? '').replace(/\s+/g, ' ').trim();
}

export function clearSearch(panel: Element): void {
  panel.querySelectorAll(`.${SEARCH_MATCH_CLASS}`).forEach((node) => node.classList.remove(SEARCH_MATCH_CLASS));
  panel.querySelectorAll(`details[${OPENED_MARK}]`).forEach((node) => {
    (node as HTMLDetailsElement).open = false;
    node.removeAttribute(OPENED_MARK);
  });
}

// Marks the matches in one panel; true when any label or summary matched.
export function searchPanel(panel: Element, query: string): boolean {
  clearSearch(panel);
  let matched = false;
  panel.querySelectorAll('label, summary').forEach((node) => {
    if (!textMatches(matchText(node), query)) return;
    matched = true;
    node.classList.add(SEARCH_MATCH_CLASS);
    for (let block = node.parentElement?.closest('details'); block && panel.contains(block); block = block.parentElement?.closest('details')) {
      if (!block.open) {
        block.open = true;
        block.setAttribute(OPENED_MARK, '');
      }
    }
  });
  return matched;
}
