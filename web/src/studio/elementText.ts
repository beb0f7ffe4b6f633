// Texts of React elements before they are drawn: the studios hand their
// tool blocks over as elements, and the inspector sorts them by the text of
// their "summary" or their whole text.
import { Children, Fragment, isValidElement, type ReactElement, type ReactNode } from 'react';

type Props = Record<string, unknown> & { children?: ReactNode };

export function flattenChildren(children: ReactNode): ReactNode[] {
  const out: ReactNode[] = [];
  Children.forEach(children, (child) => {
    if (isValidElement(child) && child.type === Fragment) out.push(...flattenChildren((child.props as Props).children));
    else if (child !== null && child !== undefined && child !== false && child !== true) out.push(child);
  });
  return out;
}

// Texts of nested elements joined by a space.
export function elementText(node: ReactNode): string {
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(elementText).filter(Boolean).join(' ');
  if (isValidElement(node)) return elementText((node.props as Props).children);
  return '';
}

export function isElementOf(node: ReactNode, tag: string): node is ReactElement<Props> {
  return isValidElement(node) && node.type === tag;
}

export function summaryOf(details: ReactElement<Props>): ReactElement<Props> | undefined {
  return flattenChildren(details.props.children).find((child): child is ReactElement<Props> => isElementOf(child, 'summary'));
}

// The summary's own text: its direct text, without the texts of badges or
// icons nested in it.
export function summaryText(details: ReactElement<Props>): string {
  const summary = summaryOf(details);
  if (!summary) return '';
  const own = flattenChildren(summary.props.children).filter((child) => typeof child === 'string' || typeof child === 'number');
  return (own.length ? own.join('') : elementText(summary)).trim();
}

export function contentWithoutSummary(details: ReactElement<Props>): ReactNode[] {
  return flattenChildren(details.props.children).filter((child) => !isElementOf(child, 'summary'));
}

export function propOf(node: ReactNode, name: string): unknown {
  return isValidElement(node) ? (node.props as Props)[name] : undefined;
}
