// The flat layout of the curved logo: main text, secondary line, the SVG
// picture's pieces, the outline band, the QR frame and the detached QR
// plate, all on the clipping grid and finally centred on x = 0 with their
// lowest point on y = 0.
//
//   layoutLogoLayers(trangThai, svgLogo, qr, font, fontPhu) -> { mang, tamQr }
import { bounds, difference, joinBounds, moveScale, outlineBand, isEmpty, roundedRect, toGrid, unite } from './clip.js';
import { outlineText } from './text_outline.js';

export const NOTHING_TO_LAY_OUT = 'Chưa gõ chữ và cũng chưa nạp hình .svg.';

function textOptions(record) {
  return {
    giangCach: record.giangCach,
    nghieng: record.nghieng,
    uonCong: record.uonCong,
    luanPhien: record.luanPhien,
    giangDong: record.giangDong,
    huongChu: record.huongChu,
  };
}

// Where the secondary line sits against the main text: under or over it
// with the gap between the two outlines, aligned left, centre or right.
function secondaryOffset(main, sub, record) {
  const gap = record.giangHai;
  const dy = record.viTriPhu === 'tren' ? main.y1 + gap - sub.y0 : main.y0 - gap - sub.y1;
  let dx = (main.x0 + main.x1) / 2 - (sub.x0 + sub.x1) / 2;
  if (record.canhPhu === 'trai') dx = main.x0 - sub.x0;
  else if (record.canhPhu === 'phai') dx = main.x1 - sub.x1;
  return { dx, dy };
}

function centreOf(b) {
  return { x: (b.x0 + b.x1) / 2, y: (b.y0 + b.y1) / 2 };
}

// The picture beside, over or under the text, `kheSvg` apart.
function placePieces(pieces, textBounds, record) {
  const pictureBounds = bounds(pieces.flatMap((piece) => piece.paths));
  const text = centreOf(textBounds);
  const picture = centreOf(pictureBounds);
  let dx = text.x - picture.x;
  let dy = text.y - picture.y;
  const gap = record.kheSvg;
  if (record.viTriSvg === 'trai') dx -= textBounds.rong / 2 + gap + pictureBounds.rong / 2;
  else if (record.viTriSvg === 'phai') dx += textBounds.rong / 2 + gap + pictureBounds.rong / 2;
  else if (record.viTriSvg === 'tren') dy += textBounds.cao / 2 + gap + pictureBounds.cao / 2;
  else dy -= textBounds.cao / 2 + gap + pictureBounds.cao / 2;
  return pieces.map((piece) => ({ ...piece, paths: moveScale(piece.paths, 1, dx, dy) }));
}

// The QR frame's centre: beside, over or under everything laid out so far,
// `kheQR` apart, aligned by `canhQR`, then shifted by `dichQrX`/`dichQrY`.
function qrFrameCentre(b, side, record) {
  const gap = record.kheQR;
  const c = centreOf(b);
  let x = c.x;
  let y = c.y;
  const horizontal = record.viTriQR === 'trai' || record.viTriQR === 'phai' || !['tren', 'duoi'].includes(record.viTriQR);
  if (horizontal) {
    x = record.viTriQR === 'trai' ? b.x0 - gap - side / 2 : b.x1 + gap + side / 2;
    if (record.canhQR === 'dau') y = b.y0 + side / 2;
    else if (record.canhQR === 'cuoi') y = b.y1 - side / 2;
  } else {
    y = record.viTriQR === 'tren' ? b.y1 + gap + side / 2 : b.y0 - gap - side / 2;
    if (record.canhQR === 'dau') x = b.x0 + side / 2;
    else if (record.canhQR === 'cuoi') x = b.x1 - side / 2;
  }
  return { x: x + record.dichQrX, y: y + record.dichQrY };
}

// Dark modules as squares filling `size` millimetres around (cx, cy).
export function qrModules(symbol, size, cx, cy) {
  const module = size / symbol.n;
  const x0 = cx - size / 2;
  const y1 = cy + size / 2;
  const squares = [];
  for (let row = 0; row < symbol.n; row++) {
    for (let col = 0; col < symbol.n; col++) {
      if (!symbol.o[row][col]) continue;
      const left = x0 + col * module;
      const top = y1 - row * module;
      squares.push(toGrid([[left, top - module], [left + module, top - module], [left + module, top], [left, top]]));
    }
  }
  return unite(squares);
}

function mainLines(record, font, fontPhu) {
  const layers = [];
  const chu = String(record.chu ?? '');
  if (record.viTriSvg === 'rieng' || chu.trim() === '') return { layers, text: [] };
  const options = textOptions(record);
  const main = outlineText(font, chu, record.caoChu, options);
  if (isEmpty(main)) return { layers, text: [] };
  layers.push({ nguon: 'chu', ten: 'Chữ', paths: main });
  let text = main;
  const chuPhu = String(record.chuPhu ?? '').trim();
  if (chuPhu !== '') {
    let sub = outlineText(fontPhu || font, chuPhu, record.caoChuPhu, options);
    if (!isEmpty(sub)) {
      const { dx, dy } = secondaryOffset(bounds(main), bounds(sub), record);
      sub = difference(moveScale(sub, 1, dx, dy), main);
      if (!isEmpty(sub)) {
        layers.push({ nguon: 'chuphu', ten: 'Dòng phụ', paths: sub });
        text = unite([...main, ...sub]);
      }
    }
  }
  return { layers, text };
}

function pictureLayers(svgLogo, record, text) {
  if (!svgLogo || !Array.isArray(svgLogo.manh) || svgLogo.manh.length === 0) return [];
  const scale = record.caoSvg / svgLogo.hop.cao;
  let pieces = svgLogo.manh.map((piece) => ({ ...piece, paths: moveScale(piece.paths, scale, 0, 0) }));
  if (text.length > 0) pieces = placePieces(pieces, bounds(text), record);
  return pieces.map((piece, i) => ({ nguon: 'svg' + i, ten: 'Mảng ' + (i + 1), paths: piece.paths }));
}

function qrLayers(record, qr, layers) {
  if (record.coQR !== true || !qr || !qr.ma) return { frame: null, plate: null };
  const so = bounds(layers.flatMap((layer) => layer.paths));
  const f = Math.max(record.oQrTrong, record.oQrNgoai);
  const centre = qrFrameCentre(so, f, record);
  const frame = { nguon: 'qr', ten: 'Ô QR', paths: roundedRect(centre.x, centre.y, f, f, Math.min(record.boQR, f / 2)) };
  const all = joinBounds(so, bounds(frame.paths));
  const p = Math.max(2, record.oQrTrong);
  const code = Math.max(1, p - 2 * record.leQR);
  const cx = all.x1 + record.kheTamQR + p / 2;
  const plate = {
    paths: roundedRect(cx, centre.y, p, p, Math.min(record.boQR, p / 2)),
    ma: qrModules(qr.ma, code, cx, centre.y),
    day: record.sauQR,
    dayMat: record.dayMatQR,
  };
  return { frame, plate };
}

export function layoutLogoLayers(trangThai, svgLogo, qr, font, fontPhu) {
  const record = trangThai;
  const { layers, text } = mainLines(record, font, fontPhu);
  layers.push(...pictureLayers(svgLogo, record, text));
  if (layers.length === 0) throw new Error(NOTHING_TO_LAY_OUT);

  if (record.netVien > 0) {
    const around = record.vienChiChu === true ? text : unite(layers.flatMap((layer) => layer.paths));
    const band = outlineBand(around, record.netVien);
    if (!isEmpty(band)) layers.push({ nguon: 'vien', ten: 'Nét viền', paths: band });
  }

  const { frame, plate } = qrLayers(record, qr, layers);
  if (frame) layers.push(frame);

  const b = bounds(layers.flatMap((layer) => layer.paths));
  const dx = -(b.x0 + b.x1) / 2;
  const dy = -b.y0;
  const mang = layers.map((layer) => ({ ...layer, paths: moveScale(layer.paths, 1, dx, dy) }));
  const tamQr = plate ? { ...plate, paths: moveScale(plate.paths, 1, dx, dy), ma: moveScale(plate.ma, 1, dx, dy) } : null;
  return { mang, tamQr };
}
