// The board steps: the layout (outer size and warnings), the board and
// sticker solids with their part codes and colours, the mesh of a solid,
// and the arrangement of the meshed parts on the printer's plates. The
// shapes are described in docs/timetable-board.md.
import { textContours } from './fonts.js';
import { DAY_PART_CODES } from './colours.js';

const EPS = 0.01;
const MIN_FLOOR = 0.6;
const DAY_NAMES = {
  en: ['MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT', 'SUN'],
  vi: ['Thứ 2', 'Thứ 3', 'Thứ 4', 'Thứ 5', 'Thứ 6', 'Thứ 7', 'Chủ nhật'],
};

const num = (value, fallback = 0) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
const clamp = (value, low, high) => Math.min(Math.max(value, low), high);
const wholeClamp = (value, low, high) => clamp(Math.sign(value) * Math.round(Math.abs(value)), low, high);

// ----- layout -----

// The outer size, in the very order of operations of the request check, and
// where every row and label lies.
export function layoutBoard(s) {
  const warnings = [];
  const n = wholeClamp(num(s.ngay.so, 7), 1, 7);
  const o = s.o;
  const bang = s.bang;
  let L = bang.leTrai;
  if (s.nhanBuoi.bat === true) L = Math.max(bang.leTrai, s.nhanBuoi.rongCot + o.khoangCot + bang.vien + 0.5);
  const W = o.dai * n + (bang.lePhai + L) + o.khoangCot * (n - 1);
  const parts = [];
  (Array.isArray(s.buoi) ? s.buoi : []).forEach((b, index) => {
    if (b && b.bat === true && typeof b.soTiet === 'number' && b.soTiet > 0) {
      parts.push({ index, rows: wholeClamp(b.soTiet, 1, 12), ten: typeof b.ten === 'string' ? b.ten : '' });
    }
  });
  let H = bang.leTren;
  H += s.ngay.cao + s.ngay.khoangDuoi;
  const spans = [];
  parts.forEach((part, k) => {
    const top = H;
    for (let r = 0; r < part.rows; r++) H += o.rong + (r < part.rows - 1 ? o.khoangHang : 0);
    spans.push({ ...part, top, bottom: H });
    if (k < parts.length - 1) H += s.ngan.khoang;
  });
  H += bang.leDuoi;
  // Distances from the top edge become y values from the bottom edge.
  const dayParts = spans.map((p) => ({ ...p, yTop: H - p.top, yBottom: H - p.bottom }));
  const titleBottom = H - bang.leTren + s.dau.khoangDuoi;
  const room = H - bang.vien - 1 - titleBottom;
  let titleHeight = s.dau.cao;
  if (titleHeight > room) {
    warnings.push('Hàng tiêu đề cao hơn lề trên; tiêu đề được thu vào lề.');
    titleHeight = Math.max(room, 3);
  }
  const columns = [];
  for (let i = 0; i < n; i++) columns.push(L + i * (o.dai + o.khoangCot));
  return {
    W,
    H,
    canhBao: warnings,
    n,
    L,
    columns,
    dayParts,
    gridLeft: L,
    gridRight: L + o.dai * n + o.khoangCot * (n - 1),
    labelTop: H - bang.leTren,
    labelBottom: H - bang.leTren - s.ngay.cao,
    title: { bottom: titleBottom, top: titleBottom + titleHeight },
  };
}

// ----- 2-D helpers -----

function roundedRectPoints(x0, y0, w, h, radius, segments = 6) {
  const r = clamp(radius, 0, Math.min(w, h) / 2);
  if (r < 0.02) return [[x0, y0], [x0 + w, y0], [x0 + w, y0 + h], [x0, y0 + h]];
  const corners = [
    [x0 + w - r, y0 + r, -Math.PI / 2],
    [x0 + w - r, y0 + h - r, 0],
    [x0 + r, y0 + h - r, Math.PI / 2],
    [x0 + r, y0 + r, Math.PI],
  ];
  const points = [];
  for (const [cx, cy, start] of corners) {
    for (let i = 0; i <= segments; i++) {
      const a = start + (i / segments) * (Math.PI / 2);
      points.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
    }
  }
  return points;
}

function signedArea(contour) {
  let area = 0;
  for (let i = 0; i < contour.length; i++) {
    const [x1, y1] = contour[i];
    const [x2, y2] = contour[(i + 1) % contour.length];
    area += x1 * y2 - x2 * y1;
  }
  return area / 2;
}

function contourBounds(contours) {
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const c of contours) {
    for (const [x, y] of c) {
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
  }
  return { minX, minY, maxX, maxY };
}

// ----- solids -----

// Every solid and cross-section made through the scope is freed by
// free(), except the solids handed out as parts.
function makeScope(M) {
  const made = [];
  const keep = (x) => {
    made.push(x);
    return x;
  };
  const { Manifold, CrossSection } = M;
  const scope = {
    keep,
    cs: (polygons, rule = 'NonZero') => keep(new CrossSection(polygons, rule)),
    rect: (x0, y0, w, h, r) => scope.cs([roundedRectPoints(x0, y0, w, h, r)], 'Positive'),
    prism: (section, z0, height) => keep(keep(section.extrude(height)).translate([0, 0, z0])),
    // A convex outline extruded with a 45° chamfer of `v` round its top.
    chamferedPrism: (section, z0, height, v) => {
      if (v < 0.05 || height <= v + EPS) return scope.prism(section, z0, height);
      const lower = scope.prism(section, z0, height - v);
      const top = scope.prism(keep(section.offset(-v, 'Round', 2, 24)), z0 + height - EPS, EPS);
      return keep(Manifold.hull([lower, top]));
    },
    // A convex pocket cutter, `depth` deep below `top`, its mouth widened
    // by a 45° chamfer `v`.
    pocket: (section, top, depth, v) => {
      const body = scope.prism(section, top - depth, depth + 1);
      if (v < 0.05) return body;
      const mouth = scope.prism(keep(section.offset(v, 'Round', 2, 24)), top, 1);
      const waist = scope.prism(section, top - Math.min(v, depth), 1 + Math.min(v, depth));
      return keep(Manifold.union([body, keep(Manifold.hull([waist, mouth]))]));
    },
    union: (list) => (list.length === 0 ? null : list.length === 1 ? list[0] : keep(Manifold.union(list))),
    unionCs: (list) => (list.length === 1 ? list[0] : keep(CrossSection.union(list))),
    minus: (solid, cutter) => (cutter ? keep(solid.subtract(cutter)) : solid),
    free: (handedOut) => {
      for (const x of made) if (!handedOut.has(x)) x.delete();
      made.length = 0;
    },
  };
  return scope;
}

// Filled outline of a text, centred on (cx, capMid), at most maxWidth wide.
function textSection(scope, font, text, capHeight, cx, cy, maxWidth, warnings, rotate = 0) {
  if (!font || typeof text !== 'string' || text.trim() === '') return null;
  const contours = textContours(font, text, capHeight);
  if (contours.length === 0) return null;
  let section = scope.cs(contours, 'NonZero');
  if (section.isEmpty()) return null;
  const b = contourBounds(contours);
  const width = b.maxX - b.minX;
  let scale = 1;
  if (maxWidth > 0 && width > maxWidth) {
    scale = maxWidth / width;
    warnings.push('Chữ “' + text + '” dài quá chỗ, đã thu nhỏ cho vừa.');
  }
  section = scope.keep(section.translate([-(b.minX + b.maxX) / 2, -capHeight / 2]));
  if (scale !== 1) section = scope.keep(section.scale([scale, scale]));
  if (rotate !== 0) section = scope.keep(section.rotate(rotate));
  return scope.keep(section.translate([cx, cy]));
}

// The outer contours only: the inner holes of a backing filled.
function filled(scope, section) {
  const outer = section.toPolygons().filter((c) => signedArea(c) > 0);
  return outer.length ? scope.cs(outer, 'Positive') : section;
}

function backing(scope, section, settings) {
  const grown = scope.keep(section.offset(settings.rong, 'Round', 2, 24));
  return settings.lapLo ? filled(scope, grown) : grown;
}

function addText(parts, scope, { text, base, z, height, code, name, colour, backingSettings, backingCode, backingName, backingColour }) {
  if (!text) return;
  let top = z;
  if (backingSettings && backingSettings.bat) {
    const plate = backing(scope, text, backingSettings);
    parts.push({ ma: backingCode, name: backingName, mau: backingColour, man: scope.prism(plate, z, backingSettings.day), base });
    top = z + backingSettings.day;
  }
  parts.push({ ma: code, name, mau: colour, man: scope.prism(text, top - EPS, height + EPS), base });
}

// A loose card that fits `outline` (convex), standing `above` over the top
// face, with its fixing.
function cardBody(scope, M, s, outline, depthIn, above, options) {
  const ngam = s.ngam;
  const clearance = num(ngam.khe);
  const card = scope.keep(outline.offset(-clearance, 'Round', 2, 24));
  const bounds = card.bounds();
  const cx = (bounds.min[0] + bounds.max[0]) / 2;
  const cy = (bounds.min[1] + bounds.max[1]) / 2;
  const length = bounds.max[0] - bounds.min[0];
  const width = bounds.max[1] - bounds.min[1];
  const lift = options.rib ? num(ngam.cay.cao) : 0;
  const height = depthIn + above;
  let body = scope.chamferedPrism(card, lift, height, clamp(num(ngam.vat), 0, Math.min(width / 4, height / 3)));
  const adds = [];
  const cuts = [];
  if (ngam.kieu === 'gai') {
    const ridge = (r, len, x, y, alongX) => {
      if (r <= 0 || len <= 0) return;
      const cyl = scope.keep(M.Manifold.cylinder(len, r, r, 16, true));
      const turned = scope.keep(cyl.rotate(alongX ? [0, 90, 0] : [90, 0, 0]));
      adds.push(scope.keep(turned.translate([x, y, lift + depthIn / 2])));
    };
    const a = ngam.goA;
    const bRidge = ngam.goB;
    const offsetX = Math.min(num(ngam.tamGo), Math.max(0, length / 2 - num(a.dai) / 2 - 0.5));
    for (const sx of [-1, 1]) {
      for (const sy of [-1, 1]) ridge(num(a.r), Math.min(num(a.dai), length / 2), cx + sx * offsetX, cy + sy * (width / 2), true);
      ridge(num(bRidge.r), Math.min(num(bRidge.dai), width - 1), cx + sx * (length / 2), cy, false);
    }
  }
  if (ngam.rong === true) {
    const wall = num(ngam.vach, 1.2);
    const face = num(ngam.mat, 1.2);
    const inner = scope.keep(card.offset(-wall, 'Round', 2, 24));
    if (!inner.isEmpty() && height - face > 0.4) {
      let cavity = scope.prism(inner, lift - 1, height - face + 1);
      if (options.rib) {
        const web = scope.keep(M.Manifold.cube([num(ngam.cay.dai) + 2, Math.max(wall, num(ngam.cay.rong)), height + 4], true));
        cavity = scope.minus(cavity, scope.keep(web.translate([cx, cy, lift])));
      }
      cuts.push(cavity);
    }
  }
  if (options.rib) {
    const rib = scope.keep(M.Manifold.cube([Math.min(num(ngam.cay.dai), length - 2), num(ngam.cay.rong), lift + EPS], true));
    adds.push(scope.keep(rib.translate([cx, cy, (lift + EPS) / 2])));
  }
  if (options.studs && ngam.rong !== true) {
    for (const [x, y] of options.studs) {
      const r = num(ngam.lego.duongKinh) / 2 + num(ngam.lego.khit);
      const socket = scope.keep(M.Manifold.cylinder(num(ngam.lego.cao) + 0.2, r, r, 32));
      cuts.push(scope.keep(socket.translate([x, y, lift - EPS])));
    }
  }
  if (adds.length) body = scope.union([body, ...adds]);
  if (cuts.length) body = scope.minus(body, scope.union(cuts));
  return { body, top: lift + height };
}

// One cell's cutter at the origin: the pocket with its mouth chamfer and
// the lock groove in its floor.
function cellPocket(scope, M, s, T, depth, groove) {
  const cell = scope.rect(0, 0, s.o.dai, s.o.rong, s.o.boGoc);
  const pocket = scope.pocket(cell, T, depth, clamp(num(s.o.vat), 0, Math.min(1.5, depth / 2)));
  if (!groove) return pocket;
  const box = scope.keep(M.Manifold.cube([groove.grooveLength, groove.grooveWidth, groove.grooveDepth + EPS], false));
  const placedBox = scope.keep(box.translate([(s.o.dai - groove.grooveLength) / 2, (s.o.rong - groove.grooveWidth) / 2, T - depth - groove.grooveDepth]));
  return scope.union([pocket, placedBox]);
}

function studPositions(s, x0, y0) {
  const lego = s.ngam.lego;
  const count = num(lego.soNut) >= 2 ? 2 : 1;
  const cx = x0 + s.o.dai / 2;
  const cy = y0 + s.o.rong / 2;
  if (count === 1) return [[cx, cy]];
  const half = Math.min(num(lego.buoc) / 2, s.o.dai / 2 - num(lego.duongKinh) / 2 - 0.8);
  return [[cx - half, cy], [cx + half, cy]];
}

function stud(scope, M, s, x, y, z) {
  const lego = s.ngam.lego;
  const r = num(lego.duongKinh) / 2;
  const h = num(lego.cao);
  const v = clamp(num(lego.vatNut), 0, Math.min(r / 2, h / 2));
  const lower = scope.keep(M.Manifold.cylinder(h - v + EPS, r, r, 32));
  const parts = [lower];
  if (v > 0) parts.push(scope.keep(scope.keep(M.Manifold.cylinder(v, r, r - v, 32)).translate([0, 0, h - v])));
  return scope.keep(scope.union(parts).translate([x, y, z - EPS]));
}

// Panels of the colour layer, one per day part (code by its index in `buoi`).
function separatorPanels(scope, s, layout) {
  const ngan = s.ngan;
  const kind = ngan.kieu;
  const parts = layout.dayParts;
  if (kind === 'lien' || parts.length === 0) return [];
  const margin = clamp(num(ngan.cachDuoi), 0, ngan.khoang / 2 - 0.5);
  const left = (s.nhanBuoi.bat ? layout.gridLeft - s.o.khoangCot - s.nhanBuoi.rongCot : layout.gridLeft) - margin;
  const right = layout.gridRight + margin;
  if (kind === 'mang') {
    return parts.map((p) => ({
      code: DAY_PART_CODES[p.index] || 'buoi-toi',
      name: 'Mảng ' + (p.ten || 'buổi'),
      section: scope.rect(left, p.yBottom - margin, right - left, p.yTop - p.yBottom + 2 * margin, num(ngan.vong)),
    }));
  }
  // "song" and "hai-mau": full-width bands meeting in the middle of each gap.
  const amplitude = kind === 'song' ? clamp(num(ngan.bienDo), 0, ngan.khoang / 2 - 0.5) : 0;
  const waves = num(ngan.soSong, 3);
  const x0 = -1;
  const x1 = layout.W + 1;
  const steps = amplitude > 0 ? Math.max(24, Math.ceil(waves * 24)) : 1;
  const edge = (y, wavy) => {
    const points = [];
    for (let i = 0; i <= steps; i++) {
      const x = x0 + ((x1 - x0) * i) / steps;
      points.push([x, y + (wavy ? amplitude * Math.sin((2 * Math.PI * waves * x) / layout.W) : 0)]);
    }
    return points;
  };
  const top = parts[0].yTop + Math.min(margin, s.ngay.khoangDuoi / 2);
  const bottom = parts[parts.length - 1].yBottom - Math.min(margin, s.bang.leDuoi / 2);
  return parts.map((p, k) => {
    const upper = k === 0 ? edge(top, false) : edge((parts[k - 1].yBottom + p.yTop) / 2, true);
    const lower = k === parts.length - 1 ? edge(bottom, false) : edge((p.yBottom + parts[k + 1].yTop) / 2, true);
    const contour = [...lower, ...upper.reverse()];
    const code = kind === 'hai-mau' ? DAY_PART_CODES[k % 2] : DAY_PART_CODES[p.index] || 'buoi-toi';
    return { code, name: (kind === 'hai-mau' ? 'Dải màu ' : 'Mảng ') + (p.ten || 'buổi'), section: scope.cs([contour], 'Positive') };
  });
}

export function buildBoard(M, s, layout, fonts, stickerSolids, options = {}) {
  const scope = makeScope(M);
  const handedOut = new Set();
  try {
    const result = boardParts(M, scope, s, layout, fonts, stickerSolids, options);
    for (const part of result.parts) handedOut.add(part.man);
    return result;
  } finally {
    scope.free(handedOut);
  }
}

function boardParts(M, scope, s, layout, fonts, stickerSolids, options) {
  const { W, H } = layout;
  const warnings = [];
  const bang = s.bang;
  const mau = s.mau || {};
  const T = bang.day;
  const layer = clamp(num(bang.lopMau, 1), 0.2, T / 2);
  const chamfer = clamp(num(bang.vat), 0, Math.min(T / 3, 5));
  const outline = scope.rect(0, 0, W, H, num(bang.boGoc));
  const inner = scope.keep(outline.offset(-Math.max(num(bang.vien), chamfer + 0.2), 'Round', 2, 32));
  const cuts = [];
  const adds = [];
  const parts = [];
  const loose = [];

  // Cells.
  let depth = s.o.sau;
  const lego = s.ngam.kieu === 'lego';
  if (lego) depth += num(s.ngam.lego.sauO);
  if (depth > T - MIN_FLOOR) {
    depth = T - MIN_FLOOR;
    warnings.push('Ô sâu quá độ dày bảng; độ sâu ô được giảm còn ' + Number(depth.toFixed(2)) + ' mm.');
  }
  // Cards fill the whole pocket depth (with the lego floor lowered too).
  const cardDepth = Math.max(0.4, depth - num(s.ngam.kheDay));
  const groove = s.o.khoa.bat === true && !lego;
  const grooveDepth = Math.min(num(s.ngam.cay.sau), T - depth - 0.4);
  const grooveWidth = Math.max(0.6, num(s.ngam.cay.rong) + 2 * num(s.ngam.khe));
  const grooveLength = Math.min(s.o.khoa.dai, s.o.dai - 2);
  if (groove && grooveDepth < 0.1) warnings.push('Đáy ô quá mỏng để khoét rãnh khoá; rãnh khoá được bỏ qua.');
  const cellOutlines = [];
  const cellCutter = cellPocket(scope, M, s, T, depth, groove && grooveDepth >= 0.1 ? { grooveLength, grooveWidth, grooveDepth } : null);
  const pocketCopies = [];
  for (const part of layout.dayParts) {
    for (let r = 0; r < part.rows; r++) {
      const yTop = part.yTop - r * (s.o.rong + s.o.khoangHang);
      for (const x of layout.columns) {
        const y0 = yTop - s.o.rong;
        const cell = scope.rect(x, y0, s.o.dai, s.o.rong, s.o.boGoc);
        cellOutlines.push({ cell, x, y0 });
        pocketCopies.push(scope.keep(cellCutter.translate([x, y0, 0])));
        if (lego) for (const [sx, sy] of studPositions(s, x, y0)) adds.push(stud(scope, M, s, sx, sy, T - depth));
      }
    }
  }
  // Identical pockets far enough apart are put together without booleans.
  const apart = Math.min(s.o.khoangCot, s.o.khoangHang) > 2 * num(s.o.vat) + 0.05;
  if (pocketCopies.length) cuts.push(apart ? scope.keep(M.Manifold.compose(pocketCopies)) : scope.union(pocketCopies));
  if (lego && depth <= layer) warnings.push('Ô nông hơn lớp màu; núm lego nằm trong lớp màu.');

  // Title row: name card and title.
  const row = layout.title;
  const rowHeight = row.top - row.bottom;
  let titleLeft = bang.leTrai;
  let titleRight = W - bang.lePhai;
  const kt = s.khungTen;
  if (kt.bat === true) {
    const width = Math.min(kt.rong, W - 2 * num(kt.canhMep) - 2);
    const x0 = kt.viTri === 'trai' ? num(kt.canhMep) : W - num(kt.canhMep) - width;
    const pocketSection = scope.rect(x0, row.bottom, width, rowHeight, kt.boGoc);
    cuts.push(scope.pocket(pocketSection, T, depth, clamp(num(s.o.vat), 0, 1.5)));
    if (kt.viTri === 'trai') titleLeft = Math.max(titleLeft, x0 + width + 3);
    else titleRight = Math.min(titleRight, x0 - 3);
    const card = cardBody(scope, M, s, pocketSection, cardDepth, kt.the.noiBang, {});
    const pieces = [{ ma: 'the-ten', name: 'Thẻ tên', mau: mau.theTen, man: card.body }];
    const text = textSection(scope, fonts[kt.the.font], kt.the.chu, kt.the.caoChu, x0 + width / 2, row.bottom + rowHeight / 2,
      width - 2 * Math.max(kt.boGoc, 3), warnings);
    addText(pieces, scope, {
      text, z: card.top, height: kt.the.noiChu, code: 'chu-the-ten', name: 'Chữ thẻ tên', colour: mau.chuTheTen,
      backingSettings: kt.the.nen, backingCode: 'nen-the-ten', backingName: 'Nền chữ thẻ tên', backingColour: mau.nenTheTen,
    });
    loose.push({ group: 'the-ten', groupName: 'Thẻ tên', parts: pieces });
  }
  const td = s.tieuDe;
  if (td.bat === true) {
    const cx = (titleLeft + titleRight) / 2 + num(td.lechX);
    const cy = row.bottom + rowHeight / 2 + num(td.lechY);
    const room = titleRight - titleLeft;
    const text = room >= 5 ? textSection(scope, fonts[td.font], td.chu, Math.min(td.caoChu, rowHeight), cx, cy, room, warnings) : null;
    if (room < 5) warnings.push('Không còn chỗ cho tiêu đề bên cạnh khung tên; tiêu đề được bỏ qua.');
    if (text) {
      if (td.kieu === 'am') {
        const sink = Math.min(td.chim, T - MIN_FLOOR);
        const standOut = td.loiRa === true ? num(td.noi) : 0;
        let textCut = scope.keep(text.offset(num(td.khe), 'Round', 2, 16));
        if (td.nen.bat === true) {
          const plate = backing(scope, text, td.nen);
          const plateDepth = Math.min(td.nen.day, sink);
          cuts.push(scope.prism(scope.keep(plate.offset(num(td.khe), 'Round', 2, 16)), T - plateDepth, plateDepth + 1));
          const ring = scope.keep(plate.subtract(textCut));
          parts.push({ ma: 'nen-tieu-de', name: 'Nền tiêu đề', mau: mau.nenTieuDe, man: scope.prism(ring, T - plateDepth, plateDepth) });
        }
        cuts.push(scope.prism(textCut, T - sink, sink + 1));
        parts.push({ ma: 'chu-tieu-de', name: 'Chữ tiêu đề', mau: mau.chuTieuDe, man: scope.prism(text, T - sink, sink + standOut) });
      } else {
        addText(parts, scope, {
          text, z: T, height: num(td.noi, 1.2), code: 'chu-tieu-de', name: 'Chữ tiêu đề', colour: mau.chuTieuDe,
          backingSettings: td.nen, backingCode: 'nen-tieu-de', backingName: 'Nền tiêu đề', backingColour: mau.nenTieuDe,
        });
      }
    }
  }

  // Day labels.
  const ngay = s.ngay;
  const names = ngay.kieu === 'tu-go' ? null : DAY_NAMES[ngay.kieu] || DAY_NAMES.en;
  const labelWidth = Math.min(ngay.rong, s.o.dai + s.o.khoangCot - 0.5);
  const fusedPlates = [];
  const fusedTexts = [];
  let fallback = false;
  layout.columns.forEach((x, i) => {
    let label = names ? names[i] : ngay.tuGo[i];
    if (typeof label !== 'string' || label === '') {
      label = DAY_NAMES.vi[i];
      fallback = true;
    }
    const cx = x + s.o.dai / 2;
    const cy = (layout.labelTop + layout.labelBottom) / 2;
    const x0 = cx - labelWidth / 2;
    const plate = scope.rect(x0, layout.labelBottom, labelWidth, ngay.cao, num(ngay.boCanh));
    const text = textSection(scope, fonts[ngay.font], label, ngay.caoChu, cx, cy, labelWidth - 2, warnings);
    if (ngay.tach === true) {
      const socketDepth = Math.min(1, T - MIN_FLOOR);
      cuts.push(scope.prism(scope.keep(plate.offset(num(ngay.khe), 'Round', 2, 16)), T - socketDepth, socketDepth + 1));
      const pieces = [{ ma: 'nhan-' + (i + 1), name: 'Nhãn ' + label, mau: mau.nhan, man: scope.prism(plate, T - socketDepth, socketDepth + ngay.day) }];
      if (text) {
        pieces.push({ ma: 'chu-ngay-' + (i + 1), name: 'Chữ ' + label, mau: mau.chuNgay, man: scope.prism(text, T + ngay.day - EPS, ngay.noiChu + EPS) });
      }
      loose.push({ group: 'nhan-' + (i + 1), groupName: 'Nhãn ' + label, parts: pieces, lay: T - socketDepth });
    } else {
      fusedPlates.push(plate);
      if (text) fusedTexts.push(text);
    }
  });
  if (fallback) warnings.push('Có ngày chưa gõ tên; nhãn dùng tên tiếng Việt.');
  if (fusedPlates.length) {
    parts.push({ ma: 'nhan', name: 'Nhãn ngày', mau: mau.nhan, man: scope.prism(scope.unionCs(fusedPlates), T - EPS, ngay.day + EPS) });
    if (fusedTexts.length) {
      parts.push({ ma: 'chu-ngay', name: 'Chữ ngày', mau: mau.chuNgay, man: scope.prism(scope.unionCs(fusedTexts), T + ngay.day - EPS, ngay.noiChu + EPS) });
    }
  }

  // Day-part labels.
  const nb = s.nhanBuoi;
  if (nb.bat === true) {
    const x1 = layout.gridLeft - s.o.khoangCot;
    const x0 = x1 - nb.rongCot;
    const cx = (x0 + x1) / 2;
    const baseHeight = nb.kieu === 'de' ? 1 : 0;
    layout.dayParts.forEach((p) => {
      const cy = (p.yTop + p.yBottom) / 2;
      const span = p.yTop - p.yBottom;
      const text = textSection(scope, fonts[nb.font], p.ten, Math.min(nb.caoChu, nb.rongCot - 1), cx, cy, span - 2 * num(nb.deLe), warnings, 90);
      const n = p.index + 1;
      if (baseHeight > 0) {
        let length = span;
        if (nb.deDai === 'chu' && text) {
          const b = text.bounds();
          length = Math.min(span, b.max[1] - b.min[1] + 2 * num(nb.deLe));
        }
        const base = scope.rect(x0, cy - length / 2, nb.rongCot, length, Math.min(2, nb.rongCot / 4));
        parts.push({ ma: 'de-buoi-' + n, name: 'Đế nhãn ' + p.ten, mau: mau.nhan, man: scope.prism(base, T - EPS, baseHeight + EPS) });
      }
      if (text) {
        parts.push({ ma: 'chu-buoi-' + n, name: 'Chữ ' + p.ten, mau: mau.nhanBuoi, man: scope.prism(text, T + baseHeight - EPS, num(nb.noi, 1.2) + EPS) });
      }
    });
  }

  // Separators: "lien" raises a bar in each gap.
  const panels = separatorPanels(scope, s, layout);
  if (s.ngan.kieu === 'lien') {
    for (let k = 0; k + 1 < layout.dayParts.length; k++) {
      const mid = (layout.dayParts[k].yBottom + layout.dayParts[k + 1].yTop) / 2;
      const width = clamp(num(s.ngan.cachDuoi), 0.4, s.ngan.khoang - 1);
      const bar = scope.rect(layout.gridLeft, mid - width / 2, layout.gridRight - layout.gridLeft, width, width / 2);
      adds.push({ layer: true, man: scope.prism(bar, T - EPS, 0.8 + EPS) });
    }
  }

  // Hanging holes.
  const treo = s.treo;
  if (treo.bat === true) {
    const r = treo.duongKinh / 2;
    const y = H - treo.cachTren;
    for (const x of [treo.cachCanh, W - treo.cachCanh]) {
      const hole = scope.keep(M.Manifold.cylinder(T + 20, r, r, 48));
      cuts.push(scope.keep(hole.translate([x, y, -10])));
    }
    if (kt.bat === true && y + r > row.bottom && y - r < row.top) {
      const x0 = kt.viTri === 'trai' ? num(kt.canhMep) : W - num(kt.canhMep) - Math.min(kt.rong, W);
      const x1 = x0 + Math.min(kt.rong, W);
      if ([treo.cachCanh, W - treo.cachCanh].some((x) => x + r > x0 && x - r < x1)) {
        warnings.push('Lỗ treo cắt vào khung tên; hãy dời lỗ treo.');
      }
    }
  }

  // Stickers.
  const st = s.sticker;
  (st.ds || []).forEach((placement, index) => {
    const solids = stickerSolids[placement.ma];
    if (!solids || !solids.outline) {
      warnings.push('Sticker “' + placement.ma + '” không phải khối kín, đã bỏ qua.');
      return;
    }
    const box = solids.outline.boundingBox();
    const sink = Math.min(st.chim, T - MIN_FLOOR);
    const place = (solid) => {
      const centred = scope.keep(solid.translate([-(box.min[0] + box.max[0]) / 2, -(box.min[1] + box.max[1]) / 2, -box.min[2]]));
      const scaled = scope.keep(centred.scale(placement.tyLe));
      const turned = scope.keep(scaled.rotate([0, 0, placement.xoay]));
      return scope.keep(turned.translate([placement.x, placement.y, T - sink]));
    };
    const footprint = scope.keep(place(solids.outline).project());
    cuts.push(scope.prism(scope.keep(footprint.offset(num(st.khe), 'Round', 2, 16)), T - sink, sink + 1));
    solids.parts.forEach((p, k) => {
      parts.push({ ma: 'sticker-' + (index + 1) + '-' + (k + 1), name: 'Sticker ' + placement.ma + ' ' + (k + 1), mau: p.mau, man: place(p.man) });
    });
  });

  // The board: base, colour layer and panels, all cut by the pockets.
  const cutter = scope.union(cuts);
  const body = scope.chamferedPrism(outline, 0, T, chamfer);
  const layerSolid = scope.prism(inner, T - layer, layer + 1);
  let base = scope.minus(scope.minus(body, layerSolid), cutter);
  const studs = adds.filter((a) => !a.layer);
  if (studs.length) base = scope.union([base, ...studs]);
  const boardParts = [{ ma: 'nen', name: 'Nền bảng', mau: mau.nen, man: base }];
  let rest = inner;
  for (const panel of panels) {
    const area = scope.keep(panel.section.intersect(inner));
    if (area.isEmpty()) continue;
    rest = scope.keep(rest.subtract(area));
    const existing = boardParts.find((p) => p.ma === panel.code);
    const solid = scope.minus(scope.prism(area, T - layer, layer), cutter);
    if (existing) existing.man = scope.union([existing.man, solid]);
    else boardParts.push({ ma: panel.code, name: panel.name, mau: colourOfPanel(mau, panel.code), man: solid });
  }
  let face = scope.minus(scope.prism(rest, T - layer, layer), cutter);
  const bars = adds.filter((a) => a.layer).map((a) => a.man);
  if (bars.length) face = scope.union([face, ...bars]);
  boardParts.splice(1, 0, { ma: 'lop-mat', name: 'Lớp màu mặt', mau: mau.lop, man: face });

  // Subject cards.
  if (options.theMon && s.monHoc.bat === true && cellOutlines.length > 0) {
    const first = cellOutlines[0];
    const studs = lego ? studPositions(s, first.x, first.y0) : null;
    s.monHoc.ds.forEach((subject, i) => {
      const count = Math.round(num(subject.so));
      if (count <= 0) return;
      const card = cardBody(scope, M, s, first.cell, cardDepth, s.monHoc.noiBang, { rib: groove && grooveDepth >= 0.1 && s.ngam.cay.bat === true && s.ngam.kieu === 'gai', studs });
      const pieces = [{ ma: 'mon-' + (i + 1) + '-than', name: 'Thẻ ' + subject.ten, mau: mau.theMon, man: card.body }];
      const text = textSection(scope, fonts[s.monHoc.font], subject.ten, s.monHoc.caoChu, first.x + s.o.dai / 2, first.y0 + s.o.rong / 2,
        s.o.dai - 2 * Math.max(s.o.boGoc * 0.6, 1.5), warnings);
      addText(pieces, scope, {
        text, z: card.top, height: s.monHoc.noiChu, code: 'mon-' + (i + 1) + '-chu', name: 'Chữ ' + subject.ten, colour: mau.chuTheMon,
        backingSettings: s.monHoc.nen, backingCode: 'mon-' + (i + 1) + '-nen', backingName: 'Nền chữ ' + subject.ten, backingColour: mau.nenTheMon,
      });
      for (let c = 0; c < count; c++) loose.push({ group: 'mon-' + (i + 1) + '-' + (c + 1), groupName: 'Thẻ ' + subject.ten, parts: pieces });
    });
  }

  const out = [];
  for (const part of [...boardParts, ...parts]) out.push({ ...part, group: 'bang', groupName: null, lay: 0 });
  for (const piece of loose) {
    for (const part of piece.parts) out.push({ ...part, group: piece.group, groupName: piece.groupName, lay: piece.lay || 0 });
  }
  for (const part of out) {
    const status = part.man.status();
    if (status !== 'NoError') throw new Error('Không dựng được khối “' + part.name + '” (' + status + ').');
  }
  return { parts: out.filter((p) => !p.man.isEmpty()), warnings };
}

function colourOfPanel(mau, code) {
  const index = DAY_PART_CODES.indexOf(code);
  const list = Array.isArray(mau.buoi) ? mau.buoi : [];
  return list[index] || mau.nen;
}

// ----- stickers -----

export function buildStickerSolids(M, list) {
  const parts = [];
  try {
    for (const part of list) {
      const position = part.position;
      const count = position.length / 3;
      const tris = new Uint32Array(count);
      for (let i = 0; i < count; i++) tris[i] = i;
      const mesh = new M.Mesh({ numProp: 3, vertProperties: position, triVerts: tris });
      mesh.merge();
      const solid = new M.Manifold(mesh);
      parts.push({ mau: part.mau, man: solid });
    }
  } catch {
    for (const p of parts) p.man.delete();
    return { parts: [], outline: null };
  }
  const outline = parts.length ? M.Manifold.union(parts.map((p) => p.man)) : null;
  return { parts, outline };
}

// ----- meshes -----

export function meshPart(part) {
  const mesh = part.man.getMesh();
  let verts = mesh.vertProperties;
  if (mesh.numProp !== 3) {
    const count = verts.length / mesh.numProp;
    const only = new Float32Array(count * 3);
    for (let i = 0; i < count; i++) {
      only[3 * i] = verts[mesh.numProp * i];
      only[3 * i + 1] = verts[mesh.numProp * i + 1];
      only[3 * i + 2] = verts[mesh.numProp * i + 2];
    }
    verts = only;
  } else {
    verts = new Float32Array(verts);
  }
  const { man, ...rest } = part;
  void man;
  return { ...rest, verts, tris: new Uint32Array(mesh.triVerts) };
}

// ----- arrangement -----

function boundsOf(parts) {
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const p of parts) {
    for (let i = 0; i < p.verts.length; i += 3) {
      minX = Math.min(minX, p.verts[i]);
      maxX = Math.max(maxX, p.verts[i]);
      minY = Math.min(minY, p.verts[i + 1]);
      maxY = Math.max(maxY, p.verts[i + 1]);
    }
  }
  return { minX, minY, maxX, maxY };
}

function placed(part, transform) {
  const verts = new Float32Array(part.verts.length);
  for (let i = 0; i < verts.length; i += 3) {
    const [x, y, z] = transform(part.verts[i], part.verts[i + 1], part.verts[i + 2]);
    verts[i] = x;
    verts[i + 1] = y;
    verts[i + 2] = z;
  }
  const position = new Float32Array(part.tris.length * 3);
  for (let t = 0; t < part.tris.length; t++) {
    const v = part.tris[t] * 3;
    position[3 * t] = verts[v];
    position[3 * t + 1] = verts[v + 1];
    position[3 * t + 2] = verts[v + 2];
  }
  return { verts, position };
}

export function arrangeParts(parts, machine, objectName) {
  const bed = machine === 'u1' ? 270 : 256;
  const warnings = [];
  const slots = new Map();
  const slotOf = (hex) => {
    const key = String(hex).toLowerCase();
    if (!slots.has(key)) slots.set(key, slots.size + 1);
    return slots.get(key);
  };
  const groups = new Map();
  for (const part of parts) {
    if (!groups.has(part.group)) groups.set(part.group, []);
    groups.get(part.group).push(part);
  }
  const arranged = [];
  const emit = (list, plate, transform, group, groupName) => {
    for (const part of list) {
      const { verts, position } = placed(part, transform);
      arranged.push({
        name: part.name, hex: part.mau, position, plate, slot: slotOf(part.mau), group, groupName,
        daIndex: { verts, tris: part.tris }, code: part.ma,
      });
    }
  };
  let plates = 1;
  const board = groups.get('bang') || [];
  if (board.length) {
    const b = boundsOf(board);
    const w = b.maxX - b.minX;
    const h = b.maxY - b.minY;
    const cx = (b.minX + b.maxX) / 2;
    const cy = (b.minY + b.maxY) / 2;
    if (w > bed || h > bed) {
      warnings.push('Bảng ' + Math.round(w) + ' × ' + Math.round(h) + ' mm lớn hơn bàn in ' + bed + ' mm; hãy kiểm tra trước khi in.');
    }
    emit(board, 1, (x, y, z) => [x - cx, y - cy, z], 'bang', objectName);
  }
  // Loose pieces: rows on plate 2 and after, 4 mm apart.
  const gap = 4;
  const usable = bed - 10;
  let plate = 2;
  let x = 0;
  let y = 0;
  let rowHeight = 0;
  for (const [group, list] of groups) {
    if (group === 'bang') continue;
    const b = boundsOf(list);
    const lay = list[0].lay || 0;
    const w = b.maxX - b.minX;
    const h = b.maxY - b.minY;
    if (x > 0 && x + w > usable) {
      x = 0;
      y += rowHeight + gap;
      rowHeight = 0;
    }
    if (y > 0 && y + h > usable) {
      plate += 1;
      x = 0;
      y = 0;
      rowHeight = 0;
    }
    const ox = -usable / 2 + x - b.minX;
    const oy = usable / 2 - y - b.maxY;
    emit(list, plate, (px, py, pz) => [px + ox, py + oy, pz - lay], group, list[0].groupName);
    plates = Math.max(plates, plate);
    x += w + gap;
    rowHeight = Math.max(rowHeight, h);
  }
  if (slots.size > 4) {
    warnings.push('Bảng dùng ' + slots.size + ' màu, nhiều hơn 4 khe nhựa của máy; cần thêm khe hoặc gộp bớt màu.');
  }
  const names = [];
  for (let k = 1; k <= plates; k++) names.push(k === 1 ? 'Bảng' : 'Thẻ ' + (k - 1));
  return { tep: [{ phan: arranged, tenBan: names }], canhBao: warnings };
}
