// The product geometry of the text products: the name keychain "moc-khoa",
// the desk text "de-ban" and the curved logo "logo-cong". The program's
// entry checks and completes the parameters and resolves the fonts; this
// module turns the working record into closed, coloured part meshes.
//
// buildTextProduct(input) -> Promise<ProductResult>
//
// input:
//   product   "moc-khoa" | "de-ban" | "logo-cong"
//   params    the working record: checked, completed from the product's
//             preset, `chu` and `chuPhu` already NFC texts. For the keychain
//             and the desk text it may also carry
//               hinhRieng  the custom picture (readSvgLogo's result: {manh:
//                          [{paths, mau, duong}], hop, ten}); the caller
//                          sets trangTri "rieng" with it
//               qrHinh     {nen, ma}: the QR plate and its dark modules as
//                          paths centred on the origin
//   font      the main font (an opentype.js Font)
//   fontPhu   the secondary line's font (opentype.js Font); the main font
//             when absent
//   logo      curved logo only: layoutLogoLayers' result {mang: [{nguon,
//             ten, paths}], tamQr: {paths, ma, day, dayMat} | null}
//   svgLogo   curved logo only: the picture the layout used, or null (its
//             pieces' colours colour the "svg<i>" layers and the QR frame)
//
// Paths everywhere are clipper rings: arrays of {X, Y} integer points on a
// grid of 10,000 units per millimetre, y up.
//
// ProductResult:
//   parts         [{name, color "#rrggbb", z0, z1, triangles: number[]}] in
//                 layer order; nine numbers per triangle (x, y, z of three
//                 corners, counter-clockwise seen from outside), every part
//                 a closed, consistently oriented mesh; parts without
//                 triangles are already left out
//   measurements  {rong, cao, day} in millimetres (plus the keychain's own
//                 members)
//   warnings      texts shown to the user (Vietnamese)
//   statistics    {soLop, ...}
//   layout        the flat layout for the SVG export: {hop: bounds in mm
//                 {x0, y0, x1, y1, rong, cao}, lop: [{ten, mau, paths}]}
//
// Failures are thrown as Error with a Vietnamese message.

import { manifoldKernel, SolidScope } from './solid.js';
import { buildKeychain } from './keychain.js';
import { buildCurvedLogo } from './logo_solid.js';

export { setManifoldFactory } from './solid.js';
export { qrPlateShapes, qrSymbol } from './qr_plate.js';

export async function buildTextProduct(input) {
  const m = await manifoldKernel();
  const scope = new SolidScope(m);
  try {
    if (input.product === 'logo-cong') return buildCurvedLogo(scope, input);
    return buildKeychain(scope, input);
  } finally {
    scope.release();
  }
}
