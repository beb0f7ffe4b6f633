// The shared helpers every kind receives as ctx.lib (sizes in mm, y up):
// - mesh: positionsOf(manifold), part(name, manifold, color, role),
//   optionalPart(...), assembly(name, parts, layoutOffset), checked, free;
// - text: crossSection(wasm, font, text, {size, lineHeight, align,
//   letterSpacing, center}), fitted(..., {maxWidth, maxHeight}),
//   measure(font, text, options), contours(...);
// - photo: decode(params.photos) → [{width, height, grey}];
// - svg: shapes(wasm, params.svgPaths, {size}) → [{color, white,
//   crossSection}], union(...) of the non-white shapes;
// - qr: matrix(text) → rows of booleans (true: dark);
// - shapes: circle, ring, roundedRect, polygon, star, heart, named;
// - params: num, int, text, bool, color, choice (clamped reads);
// - fail(message) / PlyformError: a failure the user reads as it is.
import * as mesh from './mesh.js';
import * as text from './text.js';
import * as photo from './photo.js';
import * as svg from './svg.js';
import * as qr from './qr.js';
import * as shapes from './shapes.js';
import * as params from './params.js';
import { PlyformError, fail } from './errors.js';

export const lib = { mesh, text, photo, svg, qr, shapes, params, PlyformError, fail };
