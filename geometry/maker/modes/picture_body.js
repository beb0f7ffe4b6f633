// What the program's own modes share: the keychain picture body built by
// the portable core with the mode's preset values, the parts as solids,
// and the parts made from solids again.
import { readBuildReply, runCore } from '../core.js';
import { coreFonts, coreRequest } from '../engine.js';
import { FIELDS } from '../fields.js';
import { flatTriangles, solidFromTriangles } from '../solid.js';

// The core's keychain build of the request's picture, with the mode's
// preset under the request's values and `extra` over them.
export function pictureBody(core, request, extra) {
  const values = { ...(FIELDS.MODEPRESET[request.mode] || {}), ...(request.values || {}), ...extra };
  const call = { request: { ...coreRequest(request), mode: 'keychain', values } };
  const fonts = coreFonts(request);
  if (fonts) call.fonts = fonts;
  return runCore(core, 'model', call, readBuildReply);
}

export function solidPart(part) {
  return solidFromTriangles(part.position);
}

// An engine part from a solid, or null when the solid is empty.
export function partOf(solid, members) {
  if (solid.isEmpty()) return null;
  const box = solid.boundingBox();
  const part = { ...members, position: flatTriangles(solid), z0: box.min[2], z1: box.max[2] };
  if (typeof members.editKey === 'string' && Object.prototype.hasOwnProperty.call(FIELDS.PARTNICE, members.editKey)) {
    part.name = FIELDS.PARTNICE[members.editKey];
  }
  return part;
}

// The engine's model answer from the finished parts.
export function modelReply(header, parts, warnings = []) {
  return {
    header: { ...header, warnings: [...(header.warnings || []), ...warnings] },
    parts,
  };
}

// The xy bounding box of a list of engine parts.
export function planBox(parts) {
  const box = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  for (const part of parts) {
    const p = part.position;
    for (let i = 0; i < p.length; i += 3) {
      if (p[i] < box.x0) box.x0 = p[i];
      if (p[i] > box.x1) box.x1 = p[i];
      if (p[i + 1] < box.y0) box.y0 = p[i + 1];
      if (p[i + 1] > box.y1) box.y1 = p[i + 1];
    }
  }
  return { ...box, cx: (box.x0 + box.x1) / 2, cy: (box.y0 + box.y1) / 2 };
}
