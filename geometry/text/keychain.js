// The keychain ("moc-khoa") and desk text ("de-ban") builder: lays out the
// text, secondary line, decoration and QR frame, shapes the base with its
// bands, tabs and bridges, raises or sinks the letters, and turns every
// flat region into its solid part; desk stands stand the product up.
import {
  bounds, difference, fromRings, intersection, isEmpty, joinOfCorner, mergeBounds, offset, pieces, rotate, samplePoints, scale,
  translate, union,
} from './region.js';
import { layoutText, textOptions } from './outline.js';
import { circleRing, decorationRegion, rectRing, capsule } from './shapes.js';
import { baseBands, nestBands, refineBand, waveEdge } from './bases.js';
import { barsAtPositions, connectPieces, countPieces } from './bridges.js';
import { standUp } from './stands.js';
import { boxOf, partOf } from './solid.js';

const INLAY = 0.6; // mm an inner band sinks into the base when it has no step
const SEPARATE_GAP = 5; // mm between the base and the parts laid beside it

function centreOf(b) {
  return [(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2];
}

// Main text centred on the origin, and the secondary line placed by it.
function textRegions(input, p) {
  let main = layoutText(input.font, p.chu, textOptions(p));
  const mb = bounds(main);
  if (mb) main = translate(main, -centreOf(mb)[0], -centreOf(mb)[1]);
  let sec = [];
  const fontPhu = input.fontPhu ?? input.font;
  if (String(p.chuPhu ?? '').trim()) {
    sec = layoutText(fontPhu, p.chuPhu, textOptions(p, true));
    const sb = bounds(sec);
    const ref = bounds(main) ?? { x0: 0, x1: 0, y0: 0, y1: 0 };
    if (sb) {
      const dx = p.canhPhu === 'trai' ? ref.x0 - sb.x0 : p.canhPhu === 'phai' ? ref.x1 - sb.x1 : centreOf(ref)[0] - centreOf(sb)[0];
      const dy = p.viTriPhu === 'tren' ? ref.y1 + p.giangHai - sb.y0 : ref.y0 - p.giangHai - sb.y1;
      sec = difference(translate(sec, dx, dy), main);
    }
  }
  return { main, sec };
}

// The decoration as coloured pieces [{paths, color, name}], placed.
function decorationPieces(p, around) {
  let list = [];
  if (p.trangTri === 'rieng' && p.hinhRieng && Array.isArray(p.hinhRieng.manh)) {
    const hop = p.hinhRieng.hop ?? mergeBounds(p.hinhRieng.manh.map((m) => bounds(m.paths)));
    if (hop && hop.rong > 0) {
      const f = p.coTrangTri / hop.rong;
      const [hx, hy] = centreOf(hop);
      list = p.hinhRieng.manh.map((m, i) => ({
        paths: scale(translate(m.paths, -hx, -hy), f),
        color: /^#[0-9a-f]{6}$/i.test(m.mau ?? '') ? m.mau : p.mauTrangTri,
        name: `Hình ${i + 1}`,
      }));
    }
  } else {
    const region = decorationRegion(p.trangTri, p.coTrangTri);
    if (region) list = [{ paths: region, color: p.mauTrangTri, name: 'Hình trang trí' }];
  }
  list = list.filter((d) => !isEmpty(d.paths));
  if (!list.length) return [];
  if (p.xoayTrangTri) list = list.map((d) => ({ ...d, paths: rotate(d.paths, p.xoayTrangTri) }));
  const db = mergeBounds(list.map((d) => bounds(d.paths)));
  const tb = bounds(around) ?? { x0: 0, x1: 0, y0: 0, y1: 0 };
  const [tx, ty] = centreOf(tb);
  const gap = p.vien;
  let cx = tx, cy = ty;
  if (p.neoTrangTri === 'phai') cx = tb.x1 + gap + db.rong / 2;
  else if (p.neoTrangTri === 'tren') cy = tb.y1 + gap + db.cao / 2;
  else if (p.neoTrangTri === 'duoi') cy = tb.y0 - gap - db.cao / 2;
  else cx = tb.x0 - gap - db.rong / 2;
  if (p.ttX !== null && p.ttX !== undefined) cx = tx + p.ttX;
  if (p.ttY !== null && p.ttY !== undefined) cy = ty + p.ttY;
  const [dx, dy] = centreOf(db);
  return list.map((d) => ({ ...d, paths: difference(translate(d.paths, cx - dx, cy - dy), around) }));
}

// The QR frame and plate placed beside the content.
function qrPlacement(p, content) {
  if (!p.coQR || !p.qrHinh || isEmpty(p.qrHinh.nen ?? [])) return null;
  const f = Math.max(p.oQrNgoai, bounds(p.qrHinh.nen).rong);
  const cb = bounds(content) ?? { x0: 0, x1: 0, y0: 0, y1: 0 };
  const [mx, my] = centreOf(cb);
  const along = (lo, hi, mid) => (p.canhQR === 'dau' ? lo + f / 2 : p.canhQR === 'cuoi' ? hi - f / 2 : mid);
  let cx, cy;
  if (p.viTriQR === 'trai') [cx, cy] = [cb.x0 - p.kheQR - f / 2, along(cb.y0, cb.y1, my)];
  else if (p.viTriQR === 'tren') [cx, cy] = [along(cb.x0, cb.x1, mx), cb.y1 + p.kheQR + f / 2];
  else if (p.viTriQR === 'duoi') [cx, cy] = [along(cb.x0, cb.x1, mx), cb.y0 - p.kheQR - f / 2];
  else [cx, cy] = [cb.x1 + p.kheQR + f / 2, along(cb.y0, cb.y1, my)];
  cx += p.dichQrX;
  cy += p.dichQrY;
  const frame = fromRings([rectRing(cx - f / 2, cy - f / 2, cx + f / 2, cy + f / 2, Math.min(p.boQR, f / 2))]);
  let link = [];
  if (!isEmpty(content) && isEmpty(intersection(offset(frame, 0.05), content))) {
    link = neckTo(content, cx, cy, Math.max(p.beRongCau, f / 3));
  }
  return {
    frame,
    link,
    nen: translate(p.qrHinh.nen, cx, cy),
    ma: intersection(translate(p.qrHinh.ma ?? [], cx, cy), translate(p.qrHinh.nen, cx, cy)),
  };
}

// A bar of width w from (x, y) to the nearest point of a region, reaching
// a little into it.
function neckTo(region, x, y, w) {
  let best = null;
  for (const [px, py] of samplePoints(region, 1500)) {
    const d = (px - x) ** 2 + (py - y) ** 2;
    if (!best || d < best.d) best = { d, px, py };
  }
  if (!best) return [];
  const len = Math.sqrt(best.d) || 1;
  const reach = Math.min(w / 2, 1);
  return capsule(x, y, best.px + ((best.px - x) / len) * reach, best.py + ((best.py - y) / len) * reach, w);
}

// A hanging tab {disc, hole, neck} at its position on the carrier.
function hangingTab(carrier, p, second) {
  const R = second ? p.banKinhTai2 : p.banKinhTai;
  const r = Math.min(second ? p.banKinhLo2 : p.banKinhLo, R - 1);
  const where = second ? p.viTriVong2 : p.viTriVong;
  const anchor = second ? p.neoTai2 : p.neoTai;
  const tx = second ? p.taiX2 : p.taiX, ty = second ? p.taiY2 : p.taiY;
  const b = bounds(carrier) ?? { x0: 0, x1: 0, y0: 0, y1: 0 };
  const [mx, my] = centreOf(b);
  const reach = 0.6 * R;
  const at = {
    trai: [b.x0 - reach, my],
    phai: [b.x1 + reach, my],
    tren: [mx, b.y1 + reach],
    duoi: [mx, b.y0 - reach],
    'tren-trai': [b.x0 - 0.3 * R, b.y1 + 0.3 * R],
  };
  let c;
  if (where === 'tu-do') {
    const base = at[anchor] ?? [mx, my];
    c = [base[0] + (tx ?? 0), base[1] + (ty ?? 0)];
  } else c = at[where] ?? at.trai;
  const disc = fromRings([circleRing(c[0], c[1], R)]);
  let neck = [];
  if (!isEmpty(carrier) && isEmpty(intersection(disc, carrier))) neck = neckTo(carrier, c[0], c[1], R);
  return { disc: union(disc, neck), hole: r > 0.2 ? fromRings([circleRing(c[0], c[1], r)]) : [] };
}

function tierHeight(p, i, fallback) {
  const v = Array.isArray(p.caoTang) ? p.caoTang[i] : null;
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

function tierChamfer(p, i) {
  const v = Array.isArray(p.vatTang) ? p.vatTang[i] : null;
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0;
}

export function buildKeychain(scope, input) {
  const p = input.params;
  const warnings = [];
  const { main, sec } = textRegions(input, p);
  const textAll = union(main, sec);
  const deco = decorationPieces(p, textAll);
  const decoAll = union(...deco.map((d) => d.paths));
  const qr = qrPlacement(p, union(textAll, decoAll));
  const content = union(textAll, decoAll, qr ? qr.frame : [], qr ? qr.link : []);
  if (isEmpty(content)) {
    // Nothing to shape: the program answers its own "no geometry" failure.
    return { parts: [], measurements: { rong: 0, cao: 0, day: 0 }, warnings: [], statistics: { soLop: 0 }, layout: { hop: null, lop: [] } };
  }

  // Flat regions.
  let bands = baseBands(content, p).map((b) => ({ ...b, paths: refineBand(b.paths, p) }));
  if (bands.length) bands[0].paths = union(waveEdge(bands[0].paths, p), bands[0].paths);
  let letters = main;
  const holes = [];
  const carrierOf = () => (bands.length ? bands[0].paths : letters);
  const setCarrier = (paths) => {
    if (bands.length) bands[0].paths = paths;
    else letters = paths;
  };
  if (p.coVong) {
    const tab = hangingTab(carrierOf(), p, false);
    setCarrier(union(carrierOf(), tab.disc));
    holes.push(...tab.hole);
    if (p.taiHai) {
      const tab2 = hangingTab(carrierOf(), p, true);
      setCarrier(union(carrierOf(), tab2.disc));
      holes.push(...tab2.hole);
    }
  }
  const through = p.kieuNoi === 'xuyen' && bands.length > 0;
  if (through) bands = bands.map((b) => ({ ...b, paths: difference(b.paths, main) }));
  if (bands.length) {
    // Loose parts of the base (islands of a stencil, far lines) are bridged.
    if (p.noiManh) bands[0].paths = connectPieces(bands[0].paths, p);
    bands[0].paths = barsAtPositions(bands[0].paths, p.viTriCau, p.beRongCau);
    bands = nestBands(bands);
    const loose = countPieces(bands[0].paths);
    if (loose > 1) warnings.push(`Đế có ${loose} mảnh rời nhau; bật “Nối mảnh rời” để nối lại.`);
  } else {
    const joined = union(letters, sec, decoAll, qr ? union(qr.frame, qr.link) : []);
    let bridged = joined;
    if (p.noiManh) bridged = connectPieces(joined, p);
    bridged = barsAtPositions(bridged, p.viTriCau, p.beRongCau);
    letters = union(letters, difference(bridged, joined));
    if (qr) letters = union(letters, qr.frame, qr.link);
    const loose = countPieces(union(letters, sec, decoAll));
    if (loose > 1) warnings.push(`Chữ có ${loose} mảnh rời nhau; bật “Nối mảnh rời” để nối lại.`);
  }
  if (holes.length) {
    const h = union(holes);
    bands = bands.map((b) => ({ ...b, paths: difference(b.paths, h) }));
    letters = difference(letters, h);
  }

  // Heights of the tiers from the bed up.
  const stacked = p.bacNen > 0 || p.tachTangMau || p.kieuDe === 'bac-thang';
  const step = p.kieuDe === 'bac-thang' || p.tachTangMau ? Math.max(p.bacNen, 0.4) : p.bacNen;
  const tiers = [];
  let top = 0;
  bands.forEach((band, i) => {
    if (i === 0) {
      top = tierHeight(p, 0, p.dayDe);
      tiers.push({ ...band, z0: 0, z1: top });
    } else if (stacked) {
      const h = tierHeight(p, i, step);
      tiers.push({ ...band, z0: top, z1: top + h });
      top += h;
    } else {
      const depth = Math.min(tierHeight(p, i, INLAY), p.dayDe / 2);
      tiers.push({ ...band, z0: top - depth, z1: top, inlay: true });
    }
  });
  const baseTop = bands.length ? top : 0;
  const n = bands.length;
  const sunk = p.kieuNoi === 'chim' && !p.tachTangMau && n > 0;
  const pocketDepth = p.kieuNoi === 'noi' && n > 0 ? Math.max(0, Math.min(p.hocChu, baseTop - 0.4)) : 0;
  const letterHeight = tierHeight(p, n, n ? p.dayChu : p.dayDe + p.dayChu);

  // The solids.
  const solids = [];
  const cutters = []; // [{solid}] cut out of every band
  const j = joinOfCorner(p.goc);
  tiers.forEach((t, i) => {
    const edge = i === 0 ? Math.max(p.boDe, tierChamfer(p, 0)) : tierChamfer(p, i);
    const kind = i === 0 && p.boDe > 0 ? p.kieuCanhDe : 'vat';
    const reach = Math.max(1, Math.min(bounds(t.paths)?.cao ?? 1, bounds(t.paths)?.rong ?? 1) * 0.2);
    const solid = scope.slab(t.paths, t.z0, t.z1, edge, kind === 'phong' ? 'phong' : kind, reach, p.goc);
    solids.push({ tier: i, name: t.name, color: t.color, solid, group: 'base', inlay: t.inlay });
  });
  // Inner inlaid bands are cut out of the bands under them.
  for (const s of solids) {
    if (!s.inlay) continue;
    for (const lower of solids) if (lower.tier < s.tier) lower.solid = scope.subtract(lower.solid, [s.solid]);
  }

  let letterParts = [];
  if (!through && !isEmpty(letters)) {
    let core = p.vienTrong > 0 ? offset(letters, -p.vienTrong, j) : [];
    const rim = isEmpty(core) ? letters : difference(letters, core);
    let z0, z1;
    if (sunk) {
      const depth = Math.max(0.2, Math.min(p.dayChu, baseTop - 0.4));
      z0 = baseTop - depth;
      z1 = baseTop - depth / 2;
      cutters.push(scope.prism(offset(letters, 0.001), z0, baseTop + 1));
    } else {
      z0 = baseTop - pocketDepth;
      z1 = baseTop + letterHeight;
      if (pocketDepth > 0) cutters.push(pocketSolid(scope, letters, p, baseTop, pocketDepth));
    }
    const edge = Math.max(p.vatCanh, tierChamfer(p, n));
    const kind = p.vatCanh > 0 ? p.kieuCanh : 'vat';
    letterParts.push({ tier: n, name: 'Chữ', color: p.mauChu, solid: scope.slab(rim, z0, z1, edge, kind, edge * 2, 'tron'), group: 'raised' });
    if (!isEmpty(core)) {
      letterParts.push({ tier: n, name: 'Lõi chữ', color: p.mauVienTrong, solid: scope.slab(core, z0, z1, edge, kind, edge * 2, 'tron'), group: 'raised' });
    }
    if (p.bongDo > 0) {
      const a = (p.gocBong * Math.PI) / 180;
      let shadow = difference(translate(letters, p.bongDo * Math.cos(a), p.bongDo * Math.sin(a)), union(letters, sec, decoAll));
      if (n) shadow = intersection(shadow, bands[0].paths);
      const sh = Math.max(0.2, (z1 - Math.max(z0, baseTop)) / 2);
      letterParts.push({ tier: n, name: 'Bóng đổ', color: p.mauBong, solid: scope.prism(shadow, baseTop, baseTop + sh), group: 'raised' });
    }
  }
  const secParts = [];
  if (!isEmpty(sec)) {
    const h = tierHeight(p, n + 1, p.dayPhu);
    const z0 = n ? baseTop : 0;
    secParts.push({ tier: n + 1, name: 'Dòng phụ', color: p.mauChuPhu, solid: scope.slab(sec, z0, baseTop + h, tierChamfer(p, n + 1), 'vat'), group: 'raised' });
  }
  const decoParts = deco.map((d) => {
    const h = tierHeight(p, n + 2, p.caoTrangTri);
    const z0 = n ? baseTop : 0;
    return { tier: n + 2, name: d.name, color: d.color, solid: scope.slab(d.paths, z0, baseTop + h, tierChamfer(p, n + 2), 'vat'), group: 'raised' };
  });
  const qrParts = [];
  if (qr) {
    const plate = difference(qr.nen, union(letters, sec, decoAll));
    const z0 = baseTop;
    qrParts.push({ name: 'Tấm QR', color: p.mauQrSang, solid: scope.prism(plate, z0, z0 + p.sauQR), group: 'raised' });
    qrParts.push({ name: 'Mã QR', color: p.mauQrToi, solid: scope.prism(intersection(qr.ma, plate), z0 + p.sauQR, z0 + p.sauQR + p.dayMatQR), group: 'raised' });
  }
  if (cutters.length) for (const s of solids) s.solid = scope.subtract(s.solid, cutters);

  let all = [...solids, ...letterParts, ...secParts, ...decoParts, ...qrParts].filter((s) => s.solid && !s.solid.isEmpty());
  let separate = [];
  if (p.tachRoi && n > 0) {
    // The raised parts lie beside the base, each on the bed; the QR plate
    // and its code stay stacked on the base.
    separate = all.filter((s) => s.group === 'raised' && s.name !== 'Tấm QR' && s.name !== 'Mã QR');
    all = all.filter((s) => !separate.includes(s));
    const baseBox = boxOf(all.map((s) => s.solid));
    const gb = boxOf(separate.map((s) => s.solid));
    if (gb && baseBox) {
      const dx = baseBox.max[0] + SEPARATE_GAP - gb.min[0];
      separate = separate.map((s) => ({ ...s, solid: scope.keep(s.solid.translate([dx, 0, -s.solid.boundingBox().min[2]])) }));
    }
  }
  let stand = null;
  if (p.kieuChan !== 'khong') {
    const up = standUp(scope, all, p);
    all = up.solids;
    stand = up.stand;
  }
  const ordered = [...all, ...separate];
  const parts = ordered.map((s) => partOf(s.name, s.color, s.solid)).filter(Boolean);
  if (stand) {
    const sp = partOf('Chân đế', p.mauChanDe, stand);
    if (sp) parts.push(sp);
  }

  const box = boxOf([...ordered.map((s) => s.solid), stand]);
  const measurements = box
    ? { rong: round2(box.max[0] - box.min[0]), cao: round2(box.max[1] - box.min[1]), day: round2(box.max[2] - box.min[2]) }
    : { rong: 0, cao: 0, day: 0 };
  if (p.tachTangMau) {
    measurements.doiMau = [...new Set(parts.map((q) => q.z0).filter((z) => z > 0))].sort((a, b) => a - b);
  }
  const flatLayers = [
    ...bands.map((b) => ({ ten: b.name, mau: b.color, paths: b.paths })),
    ...(through ? [] : [{ ten: 'Chữ', mau: p.mauChu, paths: letters }]),
    ...(isEmpty(sec) ? [] : [{ ten: 'Dòng phụ', mau: p.mauChuPhu, paths: sec }]),
    ...deco.map((d) => ({ ten: d.name, mau: d.color, paths: d.paths })),
    ...(qr ? [{ ten: 'Tấm QR', mau: p.mauQrSang, paths: qr.nen }, { ten: 'Mã QR', mau: p.mauQrToi, paths: qr.ma }] : []),
  ].filter((l) => !isEmpty(l.paths));
  return {
    parts,
    measurements,
    warnings,
    statistics: { soLop: parts.length, soManh: bands.length ? pieces(bands[0].paths).length : pieces(letters).length },
    layout: { hop: mergeBounds(flatLayers.map((l) => bounds(l.paths))), lop: flatLayers },
  };
}

// The pocket under the letters, with its mouth widened by "Bo miệng hốc".
function pocketSolid(scope, letters, p, top, depth) {
  const region = offset(letters, p.kheHoc);
  const list = [scope.prism(region, top - depth, top + 1)];
  const r = Math.min(p.boHoc, depth);
  if (r > 0.05) {
    const steps = Math.max(2, Math.min(8, Math.round(r / 0.1)));
    for (let k = 1; k <= steps; k++) {
      const d = (k * r) / steps; // depth below the top of this step's bottom
      const widen = r - Math.sqrt(Math.max(0, r * r - (r - d) ** 2));
      list.push(scope.prism(offset(region, widen), top - d, top + 1));
    }
  }
  return scope.union(list);
}

function round2(v) {
  return Math.round(v * 100) / 100;
}
