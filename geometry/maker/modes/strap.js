// The strap mode: the keychain picture body (or, with `thanTu` "chu", the
// lettering's plate) as a thick block with a horizontal hole for a strap,
// round or a slot, chamfered at its mouths; the base is split at the hole's
// centre height ("Than-duoi", "Than-tren").
import { resolveValues } from '../checks.js';
import { flatTriangles, solids } from '../solid.js';
import { modelReply, partOf, pictureBody, planBox, solidPart } from './picture_body.js';

const MISSED_TEXT = 'Lỗ dây không cắt qua thân: hãy chỉnh độ cao tâm lỗ, góc lỗ hoặc độ dịch lỗ.';
const NO_LETTERS_TEXT = 'Thân dây đeo dựng từ nét chữ cần có chữ ghép: chưa có chữ nên thân được dựng từ ảnh nguồn.';

// The hole's cross-section in its own plane: u across the bed, v up.
function holeSection(CrossSection, v) {
  const r = v.strapD / 2;
  const circle = CrossSection.circle(r, Math.round(v.strapSeg));
  if (!(v.strapSlot > 0)) return circle;
  const half = v.strapSlot / 2;
  const along = v.strapSlotDir === 'doc' ? [0, half] : [half, 0];
  return CrossSection.hull([circle.translate(along), circle.translate([-along[0], -along[1]])]);
}

// The section extruded along +x from `from` to `to`, in the hole's frame
// (x along the hole, y across it, z up): the turn takes the extrusion's
// (u, v, z) to (z, u, v).
function alongX(section, from, to) {
  return section
    .extrude(to - from)
    .rotate([90, 0, 90])
    .translate([from, 0, 0]);
}

// Where the hole's axis enters and leaves the base's outline at its height.
function mouths(base, z, centre, dir) {
  const polygons = base.slice(z).toPolygons();
  let low = Infinity;
  let high = -Infinity;
  for (const ring of polygons) {
    for (let i = 0; i < ring.length; i++) {
      const a = ring[i];
      const b = ring[(i + 1) % ring.length];
      // Solve centre + s * dir = a + t * (b - a).
      const ex = b[0] - a[0];
      const ey = b[1] - a[1];
      const det = dir[0] * -ey - dir[1] * -ex;
      if (Math.abs(det) < 1e-12) continue;
      const rx = a[0] - centre[0];
      const ry = a[1] - centre[1];
      const s = (rx * -ey - ry * -ex) / det;
      const t = (dir[0] * ry - dir[1] * rx) / det;
      if (t < 0 || t > 1) continue;
      low = Math.min(low, s);
      high = Math.max(high, s);
    }
  }
  return low <= high ? [low, high] : null;
}

// The whole cutter in the hole's frame: the hole and its two chamfers.
function holeCutter(kernel, v, reach, span) {
  const { Manifold, CrossSection } = kernel;
  const section = holeSection(CrossSection, v);
  const pieces = [alongX(section, -reach, reach)];
  const c = v.strapCham;
  if (c > 0 && span) {
    const wide = section.offset(2 * c, 'Round', 2, Math.round(v.strapSeg));
    const slab = (s, at) => alongX(s, at - 0.005, at + 0.005);
    const [low, high] = span;
    pieces.push(Manifold.hull([slab(wide, low - c), slab(section, low + c)]));
    pieces.push(Manifold.hull([slab(wide, high + c), slab(section, high - c)]));
  }
  return Manifold.union(pieces);
}

const hasLetters = (text) => text !== null && typeof text === 'object' && typeof text.s === 'string' && text.s.trim() !== '';

// "Nét chữ": the body is the plate under the letters, grown to the base's
// thickness from the bed, with the letters standing on its top; the picture
// is left out. The text is set well clear of the picture so that its plate
// keeps its whole outline.
function letteringBody(core, request, v) {
  const text = { ...request.text, plateOn: true, side: 'right', gap: 20 };
  const built = pictureBody(core, { ...request, text }, { ringOn: false });
  const plate = built.parts.find((part) => part.role === 'chude');
  const letters = built.parts.find((part) => part.role === 'chu');
  if (!plate || !letters) return null;
  const plateSolid = solidPart(plate);
  const { min, max } = plateSolid.boundingBox();
  const grown = plateSolid.slice((min[2] + max[2]) / 2).extrude(v.baseH);
  const raised = solidPart(letters).translate([0, 0, v.baseH - max[2]]);
  const parts = [
    { ...plate, role: 'base', position: flatTriangles(grown) },
    { ...letters, position: flatTriangles(raised) },
  ];
  return { header: built.header, parts };
}

// The body the hole goes through, and what the build says about its choice.
function strapBody(core, request, v) {
  if (v.thanTu !== 'chu') return { body: pictureBody(core, request, { ringOn: false }), warnings: [] };
  const lettered = hasLetters(request.text) ? letteringBody(core, request, v) : null;
  if (lettered) return { body: lettered, warnings: [] };
  return { body: pictureBody(core, request, { ringOn: false }), warnings: [NO_LETTERS_TEXT] };
}

export function buildStrap(core, request) {
  const kernel = solids();
  const v = resolveValues(request.mode, request.values);
  const { body, warnings: chosen } = strapBody(core, request, v);
  const box = planBox(body.parts);
  const turn = (solid) => solid.translate([-box.cx, -box.cy, 0]).rotate([0, 0, v.rotObj]).translate([box.cx, box.cy, 0]);
  const solidsOf = body.parts.map((part) => turn(solidPart(part)));
  const baseIndex = body.parts.findIndex((part) => part.role === 'base');

  const angle = (v.strapAngle * Math.PI) / 180;
  const dir = [Math.cos(angle), Math.sin(angle)];
  const centre = [box.cx - dir[1] * v.strapOff, box.cy + dir[0] * v.strapOff];
  const reach = Math.hypot(box.x1 - box.x0, box.y1 - box.y0) + 40;
  const span = baseIndex >= 0 ? mouths(solidsOf[baseIndex], v.strapZ, centre, dir) : null;
  const cutter = holeCutter(kernel, v, reach, span)
    .rotate([0, 0, v.strapAngle])
    .translate([centre[0], centre[1], v.strapZ]);

  const warnings = span ? chosen : [...chosen, MISSED_TEXT];
  const parts = [];
  body.parts.forEach((part, i) => {
    const { position, ...members } = part;
    const cut = solidsOf[i].subtract(cutter);
    if (i !== baseIndex) {
      const made = partOf(cut, members);
      if (made) parts.push(made);
      return;
    }
    const below = cut.trimByPlane([0, 0, -1], -v.strapZ);
    const above = cut.trimByPlane([0, 0, 1], v.strapZ);
    for (const [solid, key] of [
      [below, 'Than-duoi'],
      [above, 'Than-tren'],
    ]) {
      const made = partOf(solid, { ...members, editKey: key, oid: key });
      if (made) parts.push(made);
    }
  });
  return modelReply(body.header, parts, warnings);
}
