// The text geometry program, as the geometry host evaluates it: every
// request frame is answered through `__kvt_build`.
import { runTextRequest } from './text_program.js';

globalThis.__kvt_build = (request) => runTextRequest(request);
