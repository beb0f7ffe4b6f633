// Stands of the desk text and keychain ("Kiểu chân" kieuChan): stands the
// flat product up (its y becomes height, its top faces -y) and builds the
// stand under it, with a slot that holds the product.
import { fromRings } from './region.js';
import { boxOf } from './solid.js';
import { rectRing, ellipseRing } from './shapes.js';

// Turns every solid upright and lifts it onto the stand; returns
// {solids, stand} where stand is a manifold or null.
export function standUp(scope, solids, p) {
  if (p.kieuChan === 'khong' || !solids.length) return { solids, stand: null };
  const all = scope.union(solids.map((s) => s.solid));
  const flat = boxOf(solids.map((s) => s.solid));
  const W = flat.max[0] - flat.min[0];
  const T = flat.max[2] - flat.min[2];
  const cx = (flat.min[0] + flat.max[0]) / 2;
  const H = p.caoChan;
  const tube = p.kieuChan === 'ong';
  const embed = tube ? 0 : Math.min(2, H / 2);
  const lift = tube ? 0 : H - embed;
  // (x, y, z) -> (x, -z, y): the top face turns to the front.
  const upright = (m) => scope.keep(scope.keep(m.rotate([90, 0, 0])).translate([-cx, flat.max[2] - T / 2, lift - flat.min[1]]));
  const turned = solids.map((s) => ({ ...s, solid: upright(s.solid) }));
  const product = upright(all);
  const stand = standShape(scope, p, W, T, H);
  return { solids: turned, stand: stand ? scope.subtract(stand, [product]) : null };
}

function block(scope, x0, x1, y0, y1, z0, z1, r = 1) {
  return scope.prism(fromRings([rectRing(x0, y0, x1, y1, r)]), z0, z1);
}

// A profile drawn in (u, v) extruded along x over [x0, x1], u -> y, v -> z.
function profileAlongX(scope, ring, x0, x1) {
  const solid = scope.prism(fromRings([ring]), x0, x1);
  if (!solid) return null;
  // (u, v, x) -> (x, u, v) is a rotation, so the mesh keeps its orientation.
  return scope.keep(solid.warp((v) => {
    const [u, w, x] = [v[0], v[1], v[2]];
    v[0] = x;
    v[1] = u;
    v[2] = w;
  }));
}

// A profile drawn in (x, z) extruded along y over [y0, y1].
function profileAlongY(scope, ring, y0, y1) {
  const solid = scope.prism(fromRings([ring]), y0, y1);
  if (!solid) return null;
  // (x, v, y) -> (x, y, v) is a reflection: mirror y back afterwards.
  const mapped = scope.keep(solid.warp((v) => {
    const [x, w, y] = [v[0], v[1], v[2]];
    v[0] = x;
    v[1] = -y;
    v[2] = w;
  }));
  return mapped;
}

function standShape(scope, p, W, T, H) {
  const side = p.leChan;
  const Wd = W + 2 * side;
  const D = Math.max(12, 3 * T);
  switch (p.kieuChan) {
    case 'thanh':
      return block(scope, -Wd / 2, Wd / 2, -D / 2, D / 2, 0, H);
    case 'be-bac': {
      const lower = block(scope, -Wd / 2, Wd / 2, -D / 2, D / 2, 0, H / 2);
      const inner = W + side;
      const upper = block(scope, -inner / 2, inner / 2, -D * 0.3, D * 0.3, H / 2, H);
      return scope.union([lower, upper]);
    }
    case 'thang': {
      const top = W + 2 * Math.min(side, 1.5);
      const ring = [[-Wd / 2, 0], [Wd / 2, 0], [top / 2, H], [-top / 2, H]];
      return profileAlongY(scope, ring, -D / 2, D / 2);
    }
    case 'vom': {
      const half = ellipseRing(0, 0, D / 2, H, 96).filter(([, v]) => v >= 0);
      const ring = [[D / 2, 0], ...half.slice(1), [-D / 2, 0]];
      const dome = profileAlongX(scope, ring, -Wd / 2, Wd / 2);
      const flat = block(scope, -Wd / 2, Wd / 2, -T / 2 - 1, T / 2 + 1, 0, H, 0.2);
      return scope.union([dome, flat]);
    }
    case 'hai-chan': {
      const fw = Math.max(6, W * 0.18) + side;
      return scope.union([
        block(scope, -Wd / 2, -Wd / 2 + fw, -D / 2, D / 2, 0, H),
        block(scope, Wd / 2 - fw, Wd / 2, -D / 2, D / 2, 0, H),
      ]);
    }
    case 'ong': {
      const wall = p.thanhChan;
      const depth = Math.max(p.sauChan, 2 * wall + 1);
      const y0 = T / 2, y1 = T / 2 + depth;
      const r = wall;
      const outer = block(scope, -Wd / 2, Wd / 2, y0, y1, 0, H, r);
      const floor = Math.min(wall, H / 3);
      const innerW = Wd - 2 * wall;
      if (innerW <= 0.5 || depth - 2 * wall <= 0.5) return outer;
      const hollow = block(scope, -innerW / 2, innerW / 2, y0 + wall, y1 - wall, floor, H + 1, Math.max(0.2, r - wall / 2));
      return scope.subtract(outer, [hollow]);
    }
    default:
      return null;
  }
}
