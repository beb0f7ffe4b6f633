// Where the runtime's fonts (fonts.js) are on this machine: Debian's by
// their path, the others in deps/fonts/, where scripts/setup fetched them.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const DEPS_FONTS = fileURLToPath(new URL('../../deps/fonts/', import.meta.url));

export function fontPath(entry) {
  return path.isAbsolute(entry.file) ? entry.file : path.join(DEPS_FONTS, entry.file);
}
