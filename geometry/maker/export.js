// The export branch of the maker program: the file of the last build in
// the requested format, as a byte array.
import { fail } from './checks.js';
import { writeScad } from './scad.js';
import { writeSvg } from './svg.js';
import { make3MF, threeMFFrame } from './threemf.js';

export const EXPORT_LIMIT = 83_886_080;

function exportFile(lastBuild, format) {
  if (format === 'svg') return writeSvg(lastBuild.vector, lastBuild.background);
  if (format === 'scad') return writeScad(lastBuild.result.parts);
  if (format === '3mf') {
    // Stored, not deflated: the page's save road unpacks the package, joins
    // its model files and packs the saved file at level 6 itself, so a
    // deflate here would only cost time (most of it, for a detailed picture).
    // The builder's parts are closed by exact position: a weld within a
    // tolerance would join two corners a hair apart, pinching the surface
    // into an edge of four faces and dropping the slivers between them.
    return make3MF(lastBuild.parts, { name: 'maker', may: lastBuild.machine, level: 0, exactCorners: true, finish: true });
  }
  return fail('INVALID_FORMAT');
}

// The host's reply carries the array as its bytes (or as the list of byte
// values to a plain frame).
export function checkedBytes(bytes) {
  if (bytes.length > EXPORT_LIMIT) fail('NATIVE_MAKER_EXPORT_LIMIT');
  return { bytes };
}

// A 3MF whose parts the desktop welded (`welded`: each part's triangles
// after the weld) is written by the desktop around this frame: its mesh
// lines, nearly all of the file, cost far more here than there.
function exportFrame(lastBuild, welded) {
  return threeMFFrame(lastBuild.parts, welded, { name: 'maker', may: lastBuild.machine, finish: true });
}

export function runExport(lastBuild, request) {
  if (lastBuild === null || typeof request._cacheKey !== 'string' || lastBuild.key !== request._cacheKey) fail('STALE_NATIVE_MAKER');
  if (request.format === '3mf' && request.welded !== undefined) {
    const frame = exportFrame(lastBuild, request.welded);
    if (frame !== null) return { frame };
  }
  return checkedBytes(exportFile(lastBuild, request.format));
}
