// Where the runtime's fonts (fonts.js) are on this machine: Debian's by
// their path, the others in deps/fonts/, where scripts/setup fetched them.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// From the module's own path: a page test's DOM may stand in for the URL
// class, whose file URLs node:url then refuses.
export const DEPS_FONTS = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../deps/fonts/');

export function fontPath(entry) {
  return path.isAbsolute(entry.file) ? entry.file : path.join(DEPS_FONTS, entry.file);
}
