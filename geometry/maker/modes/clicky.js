// The MX keycap mode "clicky": a keycap whose face is the picture (the
// portable core builds it as a flat plate with its colour layers), with a
// skirt, ribs and a plug post with a cross socket below the face; and a
// tray that holds a plate-mount MX switch, with a wall around the keycap,
// a travel stop and a hanging lug. The tray's pockets are described to the
// key-switch fit as `tuThe`. Shapes and sizes: docs/maker-clicky.md.
import { resolveValues } from '../checks.js';
import { readBuildReply, runCore } from '../core.js';
import { coreModelCall } from '../engine.js';
import { SWITCH } from '../switch_model.js';
import { flatTriangles, solids } from '../solid.js';

// Stepped tray: depth of the foot pocket and of the holes in its floor,
// clearance under the switch body.
const STEP = { foot: 3.6, holes: 1.2, bodyClear: 0.2 };
// Flange of the switch and the mouth chosen for it.
const FLANGE = 15.6;
const AUTO_MOUTH = FLANGE + 0.3;
const RIB_WIDTH = 1.2;
const LAYOUT_GAP = 4;
const SEGMENTS = 48;

function bounds2(section) {
  const b = section.bounds();
  return { x0: b.min[0], y0: b.min[1], x1: b.max[0], y1: b.max[1] };
}

// The face's footprint: the union of the bottom triangles of its parts
// (colours printed through the face have their own).
function footprintOf(face) {
  const { CrossSection } = solids();
  const polygons = [];
  for (const part of face) footprintTriangles(part.position, polygons);
  if (polygons.length === 0) throw new Error('EMPTY_GEOMETRY');
  return new CrossSection(polygons, 'NonZero').simplify(0.005);
}

function footprintTriangles(t, polygons) {
  for (let i = 0; i < t.length; i += 9) {
    if (Math.abs(t[i + 2]) < 1e-4 && Math.abs(t[i + 5]) < 1e-4 && Math.abs(t[i + 8]) < 1e-4) {
      polygons.push([
        [t[i], t[i + 1]],
        [t[i + 3], t[i + 4]],
        [t[i + 6], t[i + 7]],
      ]);
    }
  }
}

function offset(section, delta) {
  return section.offset(delta, 'Round', 2, SEGMENTS);
}

function prism(section, z0, z1) {
  const { Manifold } = solids();
  if (!(z1 > z0) || section.isEmpty()) return Manifold.union([]);
  return section.extrude(z1 - z0).translate([0, 0, z0]);
}

function squareSection(size) {
  return solids().CrossSection.square([size, size], true);
}

function circleSection(d, x = 0, y = 0) {
  return solids().CrossSection.circle(d / 2, SEGMENTS).translate([x, y]);
}

// The keycap's post: a tapered plug below the face with a cross socket
// and a round lead-in at its tip; the collar round its root.
function postSolids(v, underside) {
  const { Manifold, CrossSection } = solids();
  const tip = underside - v.postH;
  const post = Manifold.cylinder(v.postH, v.postD2 / 2, v.postD1 / 2, SEGMENTS).translate([0, 0, tip]);
  const armL = v.crossL + 2 * v.clr;
  const armW = v.crossW + 2 * v.clr;
  const depth = Math.min(v.stemH, v.postH);
  const cross = CrossSection.union([
    CrossSection.square([armL, armW], true),
    CrossSection.square([armW, armL], true),
  ]);
  const socket = prism(cross, tip - 0.01, tip + depth + (depth >= v.postH ? 0.01 : 0));
  const leadD = Math.min(v.socketD, Math.min(v.postD1, v.postD2) - 0.8);
  const lead = prism(circleSection(leadD), tip - 0.01, tip + 0.5);
  const body = Manifold.difference([post, socket, lead]);
  let collar = null;
  if (v.collarH > 0) {
    const ring = Manifold.cylinder(Math.min(v.collarH, v.postH), Math.max(v.postD1, v.postD2) / 2 + 1, undefined, SEGMENTS);
    collar = Manifold.difference([ring.translate([0, 0, underside - Math.min(v.collarH, v.postH)]), post]);
  }
  return { body, collar, depth, tip };
}

function ribSolid(v, footprint, underside, postD) {
  const { CrossSection } = solids();
  const inner = offset(footprint, -v.wallT + 0.01);
  const b = bounds2(footprint);
  const span = 2 * Math.max(b.x1 - b.x0, b.y1 - b.y0);
  const bars = CrossSection.union([
    CrossSection.square([span, RIB_WIDTH], true),
    CrossSection.square([RIB_WIDTH, span], true),
  ]);
  const region = bars.intersect(inner).subtract(circleSection(postD - 0.02));
  return prism(region, underside - v.rib, underside);
}

// The tray's heights from its bottom up, by tray kind.
function trayLevels(v) {
  if (v.hKieu === 'mx') {
    const zChan = v.hFloor + v.mxLoSau;
    const zThan = zChan + v.mxPinD;
    const zVai = zThan + v.mxDepth;
    return { zChan, zThan, zVai, zMieng: zVai + v.hRecess, holes: v.mxLoSau };
  }
  const zChan = v.hFloor + STEP.holes;
  const zThan = zChan + STEP.foot;
  const zVai = zThan + 5 + STEP.bodyClear;
  return { zChan, zThan, zVai, zMieng: zVai + v.hRecess, holes: STEP.holes };
}

// Pocket widths and the holes in the foot pocket's floor.
function trayPockets(v) {
  const mieng = v.autoSize ? AUTO_MOUTH : v.hMouth;
  if (v.hKieu === 'mx') {
    const out = { mieng, than: v.mxBody, chan: v.mxPinW };
    if (v.mxPostD > 0) out.loTru = { d: v.mxPostD, sau: v.mxLoSau };
    if (v.mxPegD > 0) out.loChot = { x: v.mxPegX, d: v.mxPegD, sau: v.mxLoSau };
    return out;
  }
  return {
    mieng,
    than: v.plateHole,
    chan: v.plateHole - 2 * v.hBossW,
    loTru: { d: v.hSocketD, sau: STEP.holes },
    loChot: { x: v.pinW / 2, d: v.pinD, sau: STEP.holes },
  };
}

function holesSection(pockets) {
  const { CrossSection } = solids();
  const holes = [];
  if (pockets.loTru) holes.push(circleSection(pockets.loTru.d));
  if (pockets.loChot) {
    holes.push(circleSection(pockets.loChot.d, pockets.loChot.x), circleSection(pockets.loChot.d, -pockets.loChot.x));
  }
  return CrossSection.union(holes);
}

// The clip grooves of an MX tray: recesses in the +y and -y walls of the
// body pocket.
function clipGrooves(v, zVai) {
  const { Manifold } = solids();
  const top = zVai - v.mxClipZ;
  const bottom = top - v.mxClipH;
  const reach = v.mxBody / 2 + v.mxClipD;
  return Manifold.union(
    [1, -1].map((s) =>
      Manifold.cube([v.mxClipW, v.mxClipD + 0.5, v.mxClipH], true).translate([
        0,
        s * (reach - (v.mxClipD + 0.5) / 2),
        (top + bottom) / 2,
      ]),
    ),
  );
}

// The tray's parts, its description for the fit and its outline.
function trayParts(v, footprint, cap) {
  const { Manifold, CrossSection } = solids();
  const L = trayLevels(v);
  const P = trayPockets(v);
  const around = offset(footprint, v.gap);
  const outline = CrossSection.union([offset(footprint, v.gap + v.hWall), squareSection(P.mieng + 2 * v.hWall)]);
  const parts = [];
  const add = (name, solid) => {
    if (!solid.isEmpty()) parts.push({ name, role: 'housing', solid });
  };
  add('Khay-day', prism(outline, 0, v.hFloor));
  const holes = holesSection(P);
  const foot = P.chan > 0 ? squareSection(P.chan) : CrossSection.union([]);
  add(
    'Khay-o3',
    Manifold.difference([
      prism(outline, v.hFloor, L.zThan),
      prism(holes, v.hFloor - 0.01, L.zChan + 0.01),
      prism(foot, L.zChan, L.zThan + 0.01),
    ]),
  );
  const body = [prism(outline.subtract(squareSection(P.than)), L.zThan, L.zVai)];
  let layer = body[0];
  if (v.hKieu === 'mx' && v.mxClipOn) layer = layer.subtract(clipGrooves(v, L.zVai));
  if (v.hKieu === 'mx' && v.mxCollarD > v.mxPostD && v.mxCollarH > 0) {
    const ring = circleSection(v.mxCollarD).subtract(circleSection(v.mxPostD));
    layer = layer.add(prism(ring, L.zThan - 0.01, L.zThan + Math.min(v.mxCollarH, v.mxDepth - 0.2)));
    P.vanh = { d: v.mxCollarD, z: L.zThan + Math.min(v.mxCollarH, v.mxDepth - 0.2) };
  }
  add('Khay-o2', layer);
  add('Khay-o1', prism(outline.subtract(squareSection(P.mieng)), L.zVai, L.zMieng));
  // The cap at rest on the switch: its post's tip on the stem's shoulder.
  const capLift = L.zVai + SWITCH.vaiTruc - cap.tip;
  const skirtBottom = capLift + cap.bottom;
  const wallTop = capLift + cap.face + v.rimOver;
  if (wallTop > L.zMieng + 0.2) {
    add('Khay-vanh', prism(offset(footprint, v.gap + v.hWall).subtract(around), L.zMieng - 0.01, wallTop));
  }
  let stopTop = L.zMieng;
  if (v.hStopOn && skirtBottom - v.travel > L.zMieng + 0.1) {
    stopTop = skirtBottom - v.travel;
    const ridge = around.subtract(offset(footprint, -v.hStopW)).subtract(squareSection(P.mieng + 1));
    add('Khay-chan', prism(ridge, L.zMieng - 0.01, stopTop));
  }
  if (v.ringOn) add('Khay-moc', lugSolid(v, outline));
  const tuThe = {
    ...P,
    zMieng: L.zMieng,
    zVai: L.zVai,
    zThan: L.zThan,
    zChan: L.zChan,
    lapRap: Boolean(v.assemble),
    truD: v.postD2,
    zTruDay: capLift + cap.tip,
    zHocDay: capLift + cap.tip + cap.socket,
    tutTuDo: skirtBottom - stopTop,
    x: 0,
    y: 0,
  };
  if (cap.ribBottom !== null) tuThe.zGan = capLift + cap.ribBottom;
  return { parts, tuThe, outline, capLift };
}

// The hanging lug: a ring on the tray's edge at the chosen angle, its
// inner part sunk into the tray by the overlap.
function lugSolid(v, outline) {
  const angle = (v.ringAngle * Math.PI) / 180;
  const dir = [Math.cos(angle), Math.sin(angle)];
  let reach = 0;
  for (const loop of outline.toPolygons()) {
    for (const [x, y] of loop) reach = Math.max(reach, x * dir[0] + y * dir[1]);
  }
  const centre = reach + v.ringOuterD / 2 - v.ringOverlap;
  const innerD = Math.min(v.ringInnerD, v.ringOuterD - 1);
  const ring = circleSection(v.ringOuterD, centre * dir[0], centre * dir[1]).subtract(
    circleSection(innerD, centre * dir[0], centre * dir[1]),
  );
  return prism(ring.subtract(outline), 0, v.hRingH);
}

function moved(solid, dx, dy, dz) {
  return solid.translate([dx, dy, dz]);
}

function movedPositions(position, dx, dy, dz) {
  const out = new Array(position.length);
  for (let i = 0; i < position.length; i += 3) {
    out[i] = position[i] + dx;
    out[i + 1] = position[i + 1] + dy;
    out[i + 2] = position[i + 2] + dz;
  }
  return out;
}

// The values of the face build: the picture plate as thick as the face,
// without the keychain's ring, rim or imported block.
export function faceValues(values) {
  return { ...values, baseH: values.plateT, ringOn: false, rimOn: false, impOn: false };
}

// The values of the fit and the tray under their own names; the lug takes
// the tray's ring fields.
export function clickyOptions(values) {
  return {
    ...values,
    ringOn: values.hRingOn,
    ringOuterD: values.hRingOuterD,
    ringInnerD: values.hRingInnerD,
    ringAngle: values.hRingAngle,
    ringOverlap: values.hRingOverlap,
  };
}

// `face`: the core's parts of the face ({position, ...}), the first the
// plate. Answers the engine's parts and the housing description (null
// without a tray).
export function assembleClicky(face, values) {
  const v = clickyOptions(values);
  const plate = face.find((part) => part.editKey === 'De') ?? face[0];
  const footprint = footprintOf(face);
  const b = bounds2(footprint);
  const cx = (b.x0 + b.x1) / 2;
  const cy = (b.y0 + b.y1) / 2;
  const centred = footprint.translate([-cx, -cy]);
  // Keycap frame: skirt bottom at 0, face underside at skirtH.
  const underside = v.skirtH;
  const post = postSolids(v, underside);
  const capSolids = [];
  if (v.skirtH > 0) {
    capSolids.push({ name: 'Vay', role: 'skirt', solid: prism(centred.subtract(offset(centred, -v.wallT)), 0, v.skirtH) });
    if (v.rib > 0) {
      capSolids.push({ name: 'Gan', role: 'skirt', solid: ribSolid(v, centred, underside, Math.max(v.postD1, v.postD2)) });
    }
  }
  capSolids.push({ name: 'Tru-cam-1', role: 'stem', solid: post.body });
  if (post.collar !== null) capSolids.push({ name: 'Tru-cam-2', role: 'stem', solid: post.collar });
  const bottom = Math.min(0, post.tip, v.skirtH > 0 && v.rib > 0 ? underside - v.rib : 0);
  const cap = {
    tip: post.tip,
    bottom: v.skirtH > 0 ? 0 : underside,
    face: underside + v.plateT,
    socket: post.depth,
    ribBottom: v.skirtH > 0 && v.rib > 0 ? underside - v.rib : null,
  };
  let tray = null;
  if (v.housing) tray = trayParts(v, centred, cap);
  // Placement: assembled, the cap rests on the switch in the tray; else
  // the cap stands on the bed beside the tray.
  let dx = 0;
  let dz = -bottom;
  if (tray !== null && v.assemble) {
    dz = tray.capLift;
  } else if (tray !== null) {
    dx = bounds2(tray.outline).x1 + LAYOUT_GAP - (b.x0 - cx);
  }
  const colour = { color: plate.color, layerIndex: plate.layerIndex };
  const parts = [];
  for (const part of face) {
    const isPlate = part === plate;
    const z = movedPositions(part.position, dx - cx, -cy, dz + underside);
    parts.push({
      ...part,
      ...(isPlate ? { name: 'Mat-tren', editKey: 'Mat-tren', role: 'base', materialRole: 'base' } : {}),
      z0: part.z0 + dz + underside,
      z1: part.z1 + dz + underside,
      position: z,
    });
  }
  const made = capSolids.map((p) => ({ ...p, solid: moved(p.solid, dx, 0, dz) }));
  if (tray !== null) made.push(...tray.parts);
  for (const p of made) {
    const box = p.solid.boundingBox();
    parts.push({
      name: p.name,
      editKey: p.name,
      role: p.role,
      materialRole: p.role,
      ...colour,
      art: false,
      bevelable: false,
      z0: box.min[2],
      z1: box.max[2],
      position: flatTriangles(p.solid),
    });
  }
  return { parts, tuThe: tray === null ? null : tray.tuThe };
}

// The engine's "model" answer of a clicky request: the face from the
// portable core, the rest from the solid kernel.
export function clickyModel(core, request, answer) {
  const values = resolveValues('clicky', request.values);
  // The face is the keychain's build, its joined text drawn in the text's font.
  const call = coreModelCall(request);
  call.request = { ...call.request, mode: 'keychain', values: faceValues(values) };
  const reply = runCore(core, 'model', call, readBuildReply);
  const { parts, tuThe } = assembleClicky(reply.parts, values);
  return answer(reply, parts, tuThe);
}
