// The shared helpers every kind receives as ctx.lib.
import * as mesh from './mesh.js';
import * as text from './text.js';
import * as photo from './photo.js';
import * as svg from './svg.js';
import * as qr from './qr.js';
import * as shapes from './shapes.js';
import * as params from './params.js';
import { PlyformError, fail } from './errors.js';

export const lib = { mesh, text, photo, svg, qr, shapes, params, PlyformError, fail };
