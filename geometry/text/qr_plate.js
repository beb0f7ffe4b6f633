// QR shapes of the text products: the QR symbol of a text at error
// correction level M, and the plate with its dark modules as flat regions
// centred on the origin (the keychain's `qrHinh`).
import qrcode from 'qrcode-generator';
import { fromRings, union } from './region.js';
import { rectRing } from './shapes.js';

// {n: modules per side, o: rows of booleans (true = dark), payload}.
export function qrSymbol(text) {
  const qr = qrcode(0, 'M');
  qr.addData(String(text), 'Byte');
  qr.make();
  const n = qr.getModuleCount();
  const o = [];
  for (let r = 0; r < n; r++) {
    const row = [];
    for (let c = 0; c < n; c++) row.push(qr.isDark(r, c));
    o.push(row);
  }
  return { n, o, payload: String(text) };
}

// The dark modules of a symbol as squares filling a square of side `size`
// centred on (cx, cy); neighbouring modules are merged row by row.
export function qrModules(symbol, size, cx = 0, cy = 0) {
  const m = size / symbol.n;
  const rings = [];
  for (let r = 0; r < symbol.n; r++) {
    let c = 0;
    while (c < symbol.n) {
      if (!symbol.o[r][c]) {
        c++;
        continue;
      }
      let end = c;
      while (end + 1 < symbol.n && symbol.o[r][end + 1]) end++;
      const x0 = cx - size / 2 + c * m, x1 = cx - size / 2 + (end + 1) * m;
      const y1 = cy + size / 2 - r * m, y0 = y1 - m;
      rings.push([[x0, y0], [x1, y0], [x1, y1], [x0, y1]]);
      c = end + 1;
    }
  }
  return union(fromRings(rings));
}

// The plate {nen, ma} of the keychain and desk text: plate side
// max(6, oQrTrong), code size max(2, side - 2 x leQR), corners boQR.
export function qrPlateShapes(symbol, p) {
  const side = Math.max(6, p.oQrTrong);
  const code = Math.max(2, side - 2 * p.leQR);
  const nen = fromRings([rectRing(-side / 2, -side / 2, side / 2, side / 2, p.boQR)]);
  return { nen, ma: qrModules(symbol, code) };
}
