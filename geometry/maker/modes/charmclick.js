// The charm-clicker mode: the picture charm as the head of a clicker bar.
// The charm's base gets a flat lower edge and a dovetail groove in its
// bottom layer ("De-ngam"); the bar ("Than-clicker") holds MX switch
// pockets and a wall pattern, its dovetail tab ("Than-dau-ngam") slides
// into the groove; printed keycaps ("Keycap-n") carry raised letters
// ("Keycap-chu-n"). Laid out for printing, or assembled with `ccLapRap`.
import { resolveValues } from '../checks.js';
import { FIELDS } from '../fields.js';
import { solids } from '../solid.js';
import { fontNamed, letterShapes } from '../text_shapes.js';
import { modelReply, partOf, pictureBody, planBox, solidPart } from './picture_body.js';

const DEFAULT_FONT = 'BeVietnamProBold';
const SHALLOW_TEXT = 'Ngàm sâu hơn đế charm cho phép: độ sâu ngàm đã được giảm cho vừa đế.';
const PLATE_HOLE = 14;
const PLATE_T = 1.5;
const CAVITY = 15.6;
const FLOOR = 2;
const STOCK_PITCH = 24;
const CAP = 18;
const CAP_T = 3;
const STEM_H = 4;
const STEM_D = 5.5;
const GAP = 6;
const SWITCH_RISE = 6;

// The letters of `ccChu`: NFC characters, blanks dropped.
export function clickerLetters(text) {
  return Array.from(String(text).normalize('NFC')).filter((ch) => !/^\s$/u.test(ch));
}

export function pocketCount(v, letters) {
  if (v.ccKieuThan === 'mau') return 3;
  if (v.ccTheoChu && letters.length > 0) return Math.min(8, letters.length);
  return Math.round(v.ccSoHoc);
}

// A trapezoid across x (widths at z = 0 and z = depth) run along y.
function dovetail(Manifold, CrossSection, bottom, top, depth, y0, y1) {
  const section = new CrossSection([
    [
      [-bottom / 2, 0],
      [bottom / 2, 0],
      [top / 2, depth],
      [-top / 2, depth],
    ],
  ]);
  // A quarter turn about x takes (u, v, w) to (u, -w, v).
  return section.extrude(y1 - y0).rotate([90, 0, 0]).translate([0, y1, 0]);
}

function roundedRect(CrossSection, w, l, r) {
  const rect = CrossSection.square([w, l], true);
  if (!(r > 0)) return rect;
  const inner = Math.min(r, w / 2 - 0.01, l / 2 - 0.01);
  return CrossSection.square([w - 2 * inner, l - 2 * inner], true).offset(inner, 'Round', 2, 32);
}

// The bar's plan, y from -length to 0 (the end that meets the charm).
function barOutline(CrossSection, v, length) {
  const w = v.ccRong;
  if (v.ccKieuThan === 'mau') {
    const end = CrossSection.circle(w / 2, 64).translate([0, -length + w / 2]);
    const rest = CrossSection.square([w, length - w / 2], true).translate([0, -(length - w / 2) / 2]);
    const plan = CrossSection.union(end, rest);
    return v.ccBoMep > 0 ? plan.offset(-v.ccBoMep, 'Round', 2, 32).offset(v.ccBoMep, 'Round', 2, 32) : plan;
  }
  return roundedRect(CrossSection, w, length, v.ccBoMep).translate([0, -length / 2]);
}

// The wall pattern of one long side, as cutters on the +x wall.
function wallPattern(Manifold, CrossSection, v, length) {
  const H = v.ccCaoThan;
  const g = v.ccGonBuoc;
  const depth = v.ccGonSau;
  const w = v.ccRong;
  const endRound = v.ccKieuThan === 'mau' ? w / 2 : 0;
  const u0 = -length + Math.max(endRound, v.ccBoMep) + 1.5;
  const u1 = -Math.max(v.ccBoMep, 0) - 1.5;
  const z0 = 2;
  const z1 = H - 2 - v.ccBoMep;
  if (u1 - u0 < g || z1 - z0 < g) return null;
  if (v.ccVach === 'song') {
    const r = g * 0.45;
    const flutes = [];
    for (let u = u0 + g / 2; u <= u1 - g / 2 + 1e-9; u += g) {
      flutes.push(Manifold.cylinder(z1 - z0, r, r, 24).translate([w / 2 + r - depth, u, z0]));
    }
    return flutes.length > 0 ? Manifold.union(flutes) : null;
  }
  const band = CrossSection.square([u1 - u0, z1 - z0]).translate([u0, z0]);
  const bars = [];
  const across = Math.hypot(u1 - u0, z1 - z0);
  if (v.ccVach === 'doc') {
    for (let u = u0 + g / 4; u < u1; u += g) bars.push(CrossSection.square([g / 2, z1 - z0]).translate([u, z0]));
  } else if (v.ccVach === 'ngang') {
    for (let z = z0 + g / 4; z < z1; z += g) bars.push(CrossSection.square([u1 - u0, g / 2]).translate([u0, z]));
  } else {
    const angles = v.ccVach === 'kimcuong' ? [45, -45] : [45];
    const cu = (u0 + u1) / 2;
    const cz = (z0 + z1) / 2;
    for (const angle of angles) {
      for (let k = -Math.ceil(across / g); k <= Math.ceil(across / g); k++) {
        bars.push(
          CrossSection.square([g / 2, 2 * across], true)
            .translate([k * g, 0])
            .rotate(angle)
            .translate([cu, cz]),
        );
      }
    }
  }
  const pattern = CrossSection.intersection(CrossSection.union(bars), band);
  if (pattern.isEmpty()) return null;
  // (u, v, w) -> (w, u, v): the pattern's plane onto the wall, cut inwards.
  return pattern.extrude(depth + 1).rotate([90, 0, 90]).translate([w / 2 - depth, 0, 0]);
}

function bar(kernel, v, count, pitch, length) {
  const { Manifold, CrossSection } = kernel;
  const H = v.ccCaoThan;
  const plan = barOutline(CrossSection, v, length);
  const r = Math.min(v.ccBoMep, H / 3);
  let body =
    r > 0
      ? Manifold.hull([plan.extrude(H - r), plan.offset(-r, 'Miter').extrude(r).translate([0, 0, H - r])])
      : plan.extrude(H);
  const cuts = [];
  if (v.ccPhim) {
    for (let i = 0; i < count; i++) {
      const y = -pitch * (i + 0.5);
      cuts.push(Manifold.cube([PLATE_HOLE, PLATE_HOLE, PLATE_T + 2], true).translate([0, y, H - PLATE_T / 2 + 1]));
      cuts.push(Manifold.cube([CAVITY, CAVITY, H - PLATE_T - FLOOR], true).translate([0, y, FLOOR + (H - PLATE_T - FLOOR) / 2]));
    }
  }
  if (v.ccVach !== 'tron') {
    const wall = wallPattern(Manifold, CrossSection, v, length);
    if (wall) cuts.push(wall, wall.mirror([1, 0, 0]));
  }
  if (cuts.length > 0) body = body.subtract(Manifold.union(cuts));
  return body;
}

// One keycap: stem (with the MX cross socket) under an 18 mm cap.
function keycap(kernel, v) {
  const { Manifold, CrossSection } = kernel;
  const cap = roundedRect(CrossSection, CAP, CAP, 2).extrude(CAP_T).translate([0, 0, STEM_H]);
  const stem = Manifold.cylinder(STEM_H + 0.5, STEM_D / 2, STEM_D / 2, 32);
  const cross = Manifold.union(
    Manifold.cube([4.2, 1.35, 2 * (STEM_H - 0.4)], true),
    Manifold.cube([1.35, 4.2, 2 * (STEM_H - 0.4)], true),
  );
  return Manifold.union(cap, stem).subtract(cross);
}

function legend(kernel, v, shapes) {
  const { CrossSection } = kernel;
  if (!shapes || shapes.length === 0) return null;
  const rings = [];
  for (const s of shapes) rings.push(s.outer, ...s.holes);
  let letter = new CrossSection(rings, 'EvenOdd');
  if (v.ccHuongChu === 'doc') letter = letter.rotate(-90);
  letter = CrossSection.intersection(letter, roundedRect(CrossSection, CAP - 1.6, CAP - 1.6, 1.2));
  if (letter.isEmpty()) return null;
  return letter.extrude(v.ccChuCao).translate([0, 0, STEM_H + CAP_T]);
}

function colourDistance(a, b) {
  const n = (hex, i) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16);
  let sum = 0;
  for (let i = 0; i < 3; i++) sum += (n(a, i) - n(b, i)) ** 2;
  return sum;
}

// The palette entry furthest from the base colour, for the letters.
function legendColour(palette, baseHex, baseCi) {
  let best = { ci: baseCi, hex: '#1a1a1a', d: -1 };
  palette.forEach((entry, ci) => {
    if (typeof entry.hex !== 'string') return;
    const d = colourDistance(entry.hex, baseHex);
    if (d > best.d) best = { ci, hex: entry.hex, d };
  });
  return best.d > 0 ? best : { ci: baseCi, hex: '#1a1a1a' };
}

function newPart(editKey, role, ci, hex, name = editKey) {
  return { name, editKey, oid: editKey, role, ci, color: hex, hex, art: false, boDuoc: false };
}

export function buildCharmclick(core, request) {
  const kernel = solids();
  const { Manifold, CrossSection } = kernel;
  const v = resolveValues(request.mode, request.values);
  const body = pictureBody(core, request, {});
  const box = planBox(body.parts);
  const baseIndex = Math.max(0, body.parts.findIndex((part) => part.role === 'base'));
  const base = body.parts[baseIndex];
  const baseTop = base.z1 ?? solidPart(base).boundingBox().max[2];
  const baseHex = base.color || base.hex || '#e8784c';
  const baseCi = base.layerIndex ?? base.ci ?? 0;
  const warnings = [];

  // The joint: a flat pad at the charm's lower edge, the groove in it.
  const jx = box.cx + v.ccOffX;
  const y0 = box.y0;
  const padDepth = v.ccCao + 2;
  const pad = Manifold.cube([v.ccPhang, padDepth, baseTop]).translate([jx - v.ccPhang / 2, y0, 0]);
  let depth = v.ccSau;
  if (depth > baseTop - 0.4) {
    depth = Math.max(0.2, baseTop - 0.4);
    warnings.push(SHALLOW_TEXT);
  }
  const groove = dovetail(Manifold, CrossSection, v.ccMieng, v.ccDay, depth, y0 - 1, y0 + v.ccCao).translate([jx, 0, 0]);
  const parts = [];
  body.parts.forEach((part, i) => {
    const { position, ...members } = part;
    const solid = solidPart(part);
    if (i !== baseIndex) {
      const made = partOf(solid, members);
      if (made) parts.push(made);
      return;
    }
    const made = partOf(Manifold.union(solid, pad).subtract(groove), { ...members, editKey: 'De-ngam', oid: 'De-ngam' });
    if (made) parts.push(made);
  });
  if (!v.ccThan) return modelReply(body.header, parts, warnings);

  const letters = clickerLetters(v.ccChu);
  const count = pocketCount(v, letters);
  const pitch = v.ccKieuThan === 'mau' ? STOCK_PITCH : v.ccBuoc;
  const length = count * pitch + (v.ccKieuThan === 'mau' ? 4 : 0);
  const ho = v.ccHo;
  const tab = dovetail(
    Manifold,
    CrossSection,
    v.ccMieng - 2 * ho,
    v.ccDay - 2 * ho,
    Math.max(0.2, depth - ho),
    -1,
    v.ccCao - ho,
  );
  const barSolid = bar(kernel, v, count, pitch, length);
  // Assembled: the bar's end on the charm's flat edge; else beside it.
  const barAt = v.ccLapRap ? [jx, y0, 0] : [box.x1 + GAP + v.ccRong / 2, box.cy + length / 2, 0];
  const place = (solid) => solid.translate(barAt);
  for (const [solid, key] of [
    [barSolid, 'Than-clicker'],
    [tab, 'Than-dau-ngam'],
  ]) {
    const made = partOf(place(solid), newPart(key, 'body', baseCi, baseHex));
    if (made) parts.push(made);
  }
  if (!v.ccPhim) return modelReply(body.header, parts, warnings);

  const shapes = letters.length > 0
    ? letterShapes(fontNamed(typeof request.text?.font === 'string' ? request.text.font : DEFAULT_FONT), letters.slice(0, count), v.ccChuCo)
    : [];
  const ink = legendColour(body.header.palette || [], baseHex, baseCi);
  const cap = keycap(kernel, v);
  for (let i = 0; i < count; i++) {
    const y = -pitch * (i + 0.5);
    const at = v.ccLapRap
      ? [barAt[0], barAt[1] + y, v.ccCaoThan + SWITCH_RISE]
      : [barAt[0] + v.ccRong / 2 + GAP + CAP / 2, barAt[1] + y, 0];
    const made = partOf(cap.translate(at), newPart('Keycap-' + (i + 1), 'keycap', baseCi, baseHex, FIELDS.PARTNICE.Keycap + ' ' + (i + 1)));
    if (made) parts.push(made);
    const raised = legend(kernel, v, shapes[i]);
    if (raised) {
      const text = partOf(raised.translate(at), newPart('Keycap-chu-' + (i + 1), 'legend', ink.ci, ink.hex, FIELDS.PARTNICE['Keycap-chu'] + ' ' + (i + 1)));
      if (text) parts.push(text);
    }
  }
  return modelReply(body.header, parts, warnings);
}
