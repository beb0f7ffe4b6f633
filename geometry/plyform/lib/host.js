// The program's one import of ./external.js, kept in this module alone so
// that the bundle holds exactly one import statement (esbuild writes one
// per importing module).
import { utf8, now, noop } from '../external.js';

export const host = { utf8, now, noop };
