// Props that keep their identity while what they stand for stays the same,
// so that a memoised part of a studio page is not drawn again for a new
// object equal to the one it shows.
import { useRef, useState } from 'react';

type Handler = (...args: never[]) => unknown;

// One function per member for the life of the component, each calling the
// member of the latest render: a child handed them keeps its drawing when
// the page renders again, and an event still reaches the page as it is now.
export function useStableHandlers<T extends Record<string, Handler>>(handlers: T): T {
  const latest = useRef(handlers);
  latest.current = handlers;
  const [stable] = useState(() => {
    const out: Record<string, Handler> = {};
    for (const name of Object.keys(handlers)) {
      out[name] = (...args: never[]) => (latest.current[name] as (...a: never[]) => unknown)(...args);
    }
    return out as T;
  });
  return stable;
}

// `value` as first given while `key` stays the same text.
export function useKeptWhile<T>(value: T, key: string): T {
  const kept = useRef<{ key: string; value: T } | null>(null);
  if (!kept.current || kept.current.key !== key) kept.current = { key, value };
  return kept.current.value;
}
