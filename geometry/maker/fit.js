// Key-switch fit: places the switch model into the MX keycap's housing as
// the build request's `assembly` asks, and reports how it sits there: the
// lift it needs, the floor that decides it, where the body presses into a
// floor, how far it reaches past each pocket, how far the pins still have
// to go, and, with the cap assembled onto the switch, the cap's lift, the
// cross insertion and the usable key travel with what limits it.
// Everything is read from the housing description (`tuThe`) the clicky
// mode returns with its parts.
import { SWITCH, switchModel } from './switch_model.js';

const CLEARANCE = 0.03;
const TOLERANCE = 0.15;
const PLACEMENT_MEMBERS = new Set(['x', 'y', 'z', 'xoay', 'lat']);

function fail(code) {
  throw new Error(code);
}

function finiteWithin(value, limit) {
  return typeof value === 'number' && Number.isFinite(value) && Math.abs(value) <= limit;
}

// {x, y, z, xoay, lat} with defaults; anything else fails.
export function readPlacement(assembly) {
  if (assembly === null || typeof assembly !== 'object' || Array.isArray(assembly)) fail('INVALID_MAKER_ASSEMBLY');
  for (const key of Object.keys(assembly)) if (!PLACEMENT_MEMBERS.has(key)) fail('INVALID_MAKER_ASSEMBLY');
  const placement = { x: 0, y: 0, z: 0, xoay: 0, lat: false, ...assembly };
  for (const name of ['x', 'y', 'z']) if (!finiteWithin(placement[name], 20)) fail('INVALID_MAKER_ASSEMBLY');
  if (!finiteWithin(placement.xoay, 360)) fail('INVALID_MAKER_ASSEMBLY');
  if (typeof placement.lat !== 'boolean') fail('INVALID_MAKER_ASSEMBLY');
  return placement;
}

function rotation(placement) {
  const a = (placement.xoay * Math.PI) / 180;
  return { c: Math.cos(a), s: Math.sin(a) };
}

// A model vertex as the fit places it: turned over, rotated about z and
// moved by the placement's x and y; z is left for the lift.
function placeVertex(x, y, z, placement, turn) {
  if (placement.lat) {
    y = -y;
    z = -z;
  }
  return [x * turn.c - y * turn.s + placement.x, x * turn.s + y * turn.c + placement.y, z];
}

// The floor under a placed point: {z, label}.
export function floorUnder(x, y, housing) {
  const r = Math.max(Math.abs(x), Math.abs(y)) - CLEARANCE;
  const q = Math.hypot(x, y) - CLEARANCE;
  if (r > housing.mieng / 2 + TOLERANCE) return { z: housing.zMieng, label: 'mặt ụ hốc (miệng quá hẹp)' };
  if (r > housing.than / 2 + TOLERANCE) return { z: housing.zVai, label: 'bệ đỡ vai' };
  let floor;
  if (!(housing.chan > 0) || r > housing.chan / 2 + TOLERANCE) {
    floor = { z: housing.zThan, label: 'đáy hốc thân' };
  } else {
    floor = { z: housing.zChan, label: 'đáy hốc chân' };
    if (housing.loTru && q < housing.loTru.d / 2) {
      floor = { z: housing.zChan - housing.loTru.sau, label: 'đáy lỗ trụ giữa' };
    }
    const pin = housing.loChot;
    if (pin && Math.hypot(Math.abs(x) - pin.x, y) < pin.d / 2) {
      floor = { z: housing.zChan - pin.sau, label: 'đáy lỗ chốt' };
    }
  }
  const ring = housing.vanh;
  const inPostHole = housing.loTru ? q < housing.loTru.d / 2 : false;
  if (ring && q < ring.d / 2 && !inPostHole && ring.z > floor.z) {
    floor = { z: ring.z, label: 'vành dẫn hướng' };
  }
  return floor;
}

function inClipBand(x, y, z) {
  return z > SWITCH.clip[0] && z < SWITCH.clip[1] && Math.max(Math.abs(x), Math.abs(y)) > SWITCH.clipBan;
}

// Every vertex of the fixed body that the fit reads: placed, with its floor.
function bodyPoints(parts, role, placement, housing) {
  const turn = rotation(placement);
  const points = [];
  for (const part of parts) {
    if (part.role !== role) continue;
    const v = part.vertices;
    for (let i = 0; i < v.length; i += 3) {
      if (role === 'tinh' && inClipBand(v[i], v[i + 1], v[i + 2])) continue;
      const placed = placeVertex(v[i], v[i + 1], v[i + 2], placement, turn);
      points.push({ placed, floor: floorUnder(placed[0], placed[1], housing) });
    }
  }
  return points;
}

function liftOf(points) {
  let lift = -Infinity;
  let label = '';
  let undefinedFloor = false;
  for (const { placed, floor } of points) {
    const need = floor.z - placed[2];
    if (Number.isNaN(need)) undefinedFloor = true;
    else if (need > lift) {
      lift = need;
      label = floor.label;
    }
  }
  // A floor that is not a number leaves the lift undefined, not skipped.
  return { lift: undefinedFloor ? NaN : lift, label };
}

function contactsOf(points, housing) {
  const contacts = {};
  for (const { placed, floor } of points) {
    const press = floor.z - (housing.zVai + placed[2]);
    if (press <= 0.05) continue;
    const entry = (contacts[floor.label] ??= { c: 0, sau: 0 });
    entry.c = Math.max(entry.c, Math.abs(placed[0]), Math.abs(placed[1]));
    entry.sau = Math.max(entry.sau, press);
  }
  return contacts;
}

function squeezeOf(points, housing, Zp) {
  const bands = [
    ['miệng hốc', housing.zVai, housing.zMieng, housing.mieng],
    ['hốc thân', housing.zThan, housing.zVai, housing.than],
  ];
  if (housing.chan > 0) bands.push(['hốc chân', housing.zChan, housing.zThan, housing.chan]);
  const squeeze = {};
  for (const [label] of bands) squeeze[label] = 0;
  for (const { placed } of points) {
    const h = placed[2] + Zp;
    const reach = Math.max(Math.abs(placed[0]), Math.abs(placed[1]));
    for (const [label, low, high, width] of bands) {
      if (low + 0.01 < h && h < high - 0.01) squeeze[label] = Math.max(squeeze[label], reach - width / 2);
    }
  }
  return squeeze;
}

// The cap's lift, insertion and travel when it is assembled onto the switch.
function capFit(fit, housing) {
  const a = housing.truD / 2 > 2.15 ? fit.Zp + SWITCH.vaiTruc - housing.zTruDay : -Infinity;
  const b = fit.Zp + SWITCH.chuThap - housing.zHocDay;
  fit.delta = Math.max(a, b);
  fit.chamTruoc = a >= b ? 'đáy trụ cắm chạm vai trục' : 'đáy hốc chữ thập chạm đỉnh chữ thập';
  fit.chen = fit.Zp + SWITCH.chuThap - (housing.zTruDay + fit.delta);
  let travel = SWITCH.hanhTrinh;
  let label = '';
  if (housing.tutTuDo + fit.delta < travel) {
    travel = housing.tutTuDo + fit.delta;
    label = 'cap chạm khay';
  }
  if (typeof housing.zGan === 'number') {
    const rib = housing.zGan + fit.delta - (fit.Zp + SWITCH.dinhThan);
    if (rib < travel) {
      travel = rib;
      label = 'gân dưới cap chạm đỉnh switch';
    }
  }
  fit.nhanMax = Math.max(0, travel);
  fit.vuong = label;
}

export function computeFit(housing, placement, parts = switchModel()) {
  const body = bodyPoints(parts, 'tinh', placement, housing);
  const pins = bodyPoints(parts, 'chan', placement, housing);
  const { lift: ZpTu, label } = liftOf(body);
  const pinLift = liftOf(pins).lift;
  const contacts = contactsOf(body, housing);
  const Zp = ZpTu + placement.z;
  const fit = {
    ZpTu,
    Zp,
    chan: label,
    chamBe: contacts,
    ep: squeezeOf(body, housing, Zp),
    lechVai: Zp - housing.zVai,
    chanKimLoai: Math.max(0, pinLift - Zp),
    delta: 0,
    chen: null,
    nhanMax: SWITCH.hanhTrinh,
    vuong: '',
  };
  if (housing.lapRap) capFit(fit, housing);
  return fit;
}

// The switch parts placed in the model. Turning the switch over negates y
// and z, a half turn about x: the faces stay outward with their corners
// in the order they have.
export function placeSwitchParts(parts, placement, housing, Zp) {
  const turn = rotation(placement);
  const dx = placement.x + (housing.x || 0);
  const dy = placement.y + (housing.y || 0);
  return parts.map((part) => {
    const v = part.vertices;
    const t = part.triangles;
    const triangles = new Array(t.length * 3);
    for (let i = 0; i < t.length; i++) {
      let x = v[t[i] * 3];
      let y = v[t[i] * 3 + 1];
      let z = v[t[i] * 3 + 2];
      if (placement.lat) {
        y = -y;
        z = -z;
      }
      triangles[i * 3] = x * turn.c - y * turn.s + dx;
      triangles[i * 3 + 1] = x * turn.s + y * turn.c + dy;
      triangles[i * 3 + 2] = z + Zp;
    }
    return { name: 'Switch MX · ' + part.name, role: part.role, color: part.color, triangles };
  });
}

// The `assembly` member of a build result.
export function assembleSwitch(assembly, housing, parts = switchModel()) {
  const placement = readPlacement(assembly);
  if (housing === null || typeof housing !== 'object') fail('ASSEMBLY_REQUIRES_CLICKY_HOUSING');
  const fit = computeFit(housing, placement, parts);
  if (!Number.isFinite(fit.Zp) || !Number.isFinite(fit.delta) || !Number.isFinite(fit.nhanMax)) {
    fail('INVALID_SWITCH_FIT');
  }
  return {
    parts: placeSwitchParts(parts, placement, housing, fit.Zp),
    fit,
    flipped: placement.lat,
    assembled: Boolean(housing.lapRap),
  };
}
