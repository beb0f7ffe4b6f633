// A flat curved-logo layout for the tests, in the form of the program's
// logo layout: main text, a two-colour picture on its left, an outline
// band and a detached QR plate on the right.
import { layoutText, textOptions } from '../outline.js';
import { bounds, difference, fromRings, offset, translate, union } from '../region.js';
import { qrModules, qrSymbol } from '../qr_plate.js';
import { rectRing } from '../shapes.js';
import { QR_PAYLOAD, samplePicture } from './cases.js';

export function logoLayout(p, font) {
  const text = layoutText(font, p.chu, textOptions(p));
  const tb = bounds(text);
  const picture = samplePicture();
  const dx = tb.x0 - 6 - picture.hop.x1;
  const pieces = picture.manh.map((m, i) => ({ nguon: `svg${i}`, ten: `Mảng ${i + 1}`, paths: translate(m.paths, dx, (tb.y0 + tb.y1) / 2) }));
  const all = union(text, ...pieces.map((q) => q.paths));
  const outline = difference(offset(all, 1), all);
  const mang = [{ nguon: 'chu', ten: 'Chữ', paths: text }, ...pieces, { nguon: 'vien', ten: 'Nét viền', paths: outline }];
  const ab = bounds(union(all, outline));
  const side = 30;
  const cx = ab.x1 + 10 + side / 2, cy = (ab.y0 + ab.y1) / 2;
  const tamQr = {
    paths: fromRings([rectRing(cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2, 2)]),
    ma: qrModules(qrSymbol(QR_PAYLOAD), side - 4, cx, cy),
    day: 1.4,
    dayMat: 0.6,
  };
  return { logo: { mang, tamQr }, svgLogo: picture };
}

