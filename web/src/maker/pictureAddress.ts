// The address of a picture record for an <img>, made off the render (a
// malformed picture fails there, not in the page's render). While a new
// picture's address is made, the last one stays in view; a failure is told
// to `onFailure` and leaves it too.
import { useEffect, useState } from 'react';
import { errorText } from '../native/bridge';
import { FAILURE_FALLBACK } from '../studio/core/studioTypes';
import type { Picture } from './makerDocument';
import { pictureUrl } from './picture';

export function usePictureAddress(picture: Picture | null, onFailure?: (message: string) => void): string | null {
  const [url, setUrl] = useState<string | null>(null);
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
          if (live) setUrl(made);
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
  return picture ? url : null;
}
