// The address of a picture record for an <img>, made off the render (a
// malformed picture fails there, not in the page's render). While a new
// picture's address is made, the last one stays in view; a failure is told
// to `onFailure` and leaves it too. The view holds the address it shows
// (and the one it is about to show) until it shows another or goes, so the
// address is never revoked under it.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../native/bridge';
import { FAILURE_FALLBACK } from '../studio/core/studioTypes';
import type { Picture } from './makerDocument';
import { holdPictureUrl, pictureUrl, releasePictureUrl } from './picture';

export function usePictureAddress(picture: Picture | null, onFailure?: (message: string) => void): string | null {
  const [url, setUrl] = useState<string | null>(null);
  const held = useRef<string[]>([]);
  useEffect(() => {
    if (!picture) {
      setUrl(null);
      return undefined;
    }
    let live = true;
    Promise.resolve(picture)
      .then(pictureUrl)
      .then(
        (made) => {
          if (!live) return;
          holdPictureUrl(made);
          held.current.push(made);
          setUrl(made);
        },
        (failure) => {
          if (live) onFailure?.(errorText(failure, FAILURE_FALLBACK));
        },
      );
    return () => {
      live = false;
    };
    // A new picture asks again; a new callback does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [picture]);
  // Once an address is in the page, the ones shown before it are let go.
  useEffect(() => {
    const shown = held.current.lastIndexOf(url ?? '');
    const earlier = shown < 0 ? [] : held.current.splice(0, shown);
    for (const address of earlier) releasePictureUrl(address);
  }, [url]);
  useEffect(
    () => () => {
      for (const address of held.current.splice(0)) releasePictureUrl(address);
    },
    [],
  );
  return picture ? url : null;
}
