// The curved logo ("logo-cong") solid: the coloured flat layers of the
// logo layout on a base grown around them, bent around an axis parallel to
// y, and the detached QR plate lying flat beside it.
import { bounds, closing, difference, intersection, isEmpty, mergeBounds, offset, translate, union } from './region.js';
import { boxOf, partOf } from './solid.js';

const MAX_TRIANGLES = 400000;

// Colour of a layer by its source tag.
export function logoLayerColour(layer, p, svgLogo) {
  const tag = String(layer.nguon ?? '');
  const pieces = svgLogo && Array.isArray(svgLogo.manh) ? svgLogo.manh : [];
  if (tag === 'chu') return p.mauChuLogo;
  if (tag === 'chuphu') return p.mauChuPhu;
  if (tag === 'vien') return p.mauNetVien;
  if (tag === 'qr') return pieces[0]?.mau ?? p.mauChuLogo;
  if (tag.startsWith('svg')) return pieces[Number(tag.slice(3))]?.mau ?? p.mauChuLogo;
  return layer.mau ?? p.mauChuLogo;
}

// Bends a solid lying on the bed around the axis y through (0, 0, R):
// the back face lies on the arc, the ends rise.
function bend(scope, solid, R, width) {
  let refined = solid;
  let length = Math.max(1.5, width / 60);
  for (let i = 0; i < 4; i++) {
    refined = scope.keep(solid.refineToLength(length));
    if (refined.numTri() <= MAX_TRIANGLES) break;
    length *= 2;
  }
  return scope.keep(
    refined.warp((v) => {
      const t = v[0] / R, r = R - v[2];
      v[0] = r * Math.sin(t);
      v[2] = R - r * Math.cos(t);
    }),
  );
}

export function buildCurvedLogo(scope, input) {
  const p = input.params;
  const logo = input.logo ?? { mang: [], tamQr: null };
  const layers = (logo.mang ?? [])
    .map((l) => ({ ten: l.ten, mau: logoLayerColour(l, p, input.svgLogo), paths: l.paths ?? [] }))
    .filter((l) => !isEmpty(l.paths));
  if (!layers.length) {
    return { parts: [], measurements: { rong: 0, cao: 0, day: 0 }, warnings: [], statistics: { soLop: 0 }, layout: { hop: null, lop: [] } };
  }
  // Later layers lie on top: each layer loses what the later ones cover.
  for (let i = 0; i < layers.length; i++) {
    const later = union(...layers.slice(i + 1).map((l) => l.paths));
    if (later.length) layers[i].paths = difference(layers[i].paths, later);
  }
  const all = union(...layers.map((l) => l.paths));
  const base = p.dayDeLogo > 0 ? closing(offset(all, p.vienLogo), p.lienLogo) : [];
  const solids = [];
  if (p.dayDeLogo > 0) {
    const body = p.toMatTren ? base : difference(base, all);
    solids.push({ name: 'Đế logo', color: p.mauDeLogo, solid: scope.prism(body, 0, p.dayDeLogo) });
  }
  const z0 = p.dayDeLogo > 0 && p.toMatTren ? p.dayDeLogo : 0;
  const z1 = (p.dayDeLogo > 0 ? p.dayDeLogo : 0) + p.dayMau;
  for (const l of layers) solids.push({ name: l.ten, color: l.mau, solid: scope.prism(l.paths, z0, z1) });

  const flatBox = mergeBounds([bounds(all), bounds(base)]);
  const width = flatBox.rong;
  const angle = (p.gocUonCong * Math.PI) / 180;
  const R = Math.max(p.banKinhCong, width / angle);
  const cx = (flatBox.x0 + flatBox.x1) / 2;
  const bent = solids
    .filter((s) => s.solid)
    .map((s) => ({ ...s, solid: bend(scope, scope.keep(s.solid.translate([-cx, 0, 0])), R, width) }));
  const logoBox = boxOf(bent.map((s) => s.solid));

  const plateParts = [];
  const plate = logo.tamQr;
  if (plate && !isEmpty(plate.paths ?? [])) {
    const pb = bounds(plate.paths);
    const dx = logoBox.max[0] + p.kheTamQR - pb.x0;
    const shape = translate(plate.paths, dx, 0);
    const code = intersection(translate(plate.ma ?? [], dx, 0), shape);
    const day = plate.day ?? p.sauQR, dayMat = plate.dayMat ?? p.dayMatQR;
    plateParts.push({ name: 'Tấm QR', color: p.mauQrSang, solid: scope.prism(shape, 0, day) });
    plateParts.push({ name: 'Mã QR', color: p.mauQrToi, solid: scope.prism(code, day, day + dayMat) });
  }
  const parts = [...bent, ...plateParts].map((s) => partOf(s.name, s.color, s.solid)).filter(Boolean);
  const round2 = (v) => Math.round(v * 100) / 100;
  return {
    parts,
    measurements: {
      rong: round2(logoBox.max[0] - logoBox.min[0]),
      cao: round2(logoBox.max[1] - logoBox.min[1]),
      day: round2(logoBox.max[2] - logoBox.min[2]),
    },
    warnings: [],
    statistics: { soLop: parts.length },
    layout: {
      hop: mergeBounds([flatBox, plate ? bounds(plate.paths) : null]),
      lop: [
        ...(base.length ? [{ ten: 'Đế logo', mau: p.mauDeLogo, paths: base }] : []),
        ...layers,
        ...(plate ? [{ ten: 'Tấm QR', mau: p.mauQrSang, paths: plate.paths }, { ten: 'Mã QR', mau: p.mauQrToi, paths: plate.ma ?? [] }] : []),
      ],
    },
  };
}
