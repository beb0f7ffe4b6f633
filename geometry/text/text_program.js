// The text geometry program's flows: a build checks and completes the
// parameters, resolves the fonts, prepares the picture, the QR code and
// (for the curved logo) the flat layout, has the product geometry made and
// checks its parts; an export writes the last build. The last build and
// its key live as long as the host process.
//
//   buildTextProduct(parameters) -> { parts, measurements, warnings, statistics }
//   exportTextProduct(format) -> { bytes }
//   runTextRequest(request) -> the build or the export result
import { checkParameters, workingRecord } from './checks.js';
import { roundedRect } from './clip.js';
import { checkedExport, exportFile } from './export.js';
import { buildFonts } from './fonts.js';
import { layoutLogoLayers, qrModules } from './logo_layout.js';
import { buildTextProduct as buildProductGeometry } from './products.js';
import { vietQrPayload } from './qr.js';
import { readSvgLogo } from './svg_logo.js';

export const TRIANGLE_LIMIT = 500_000;

const state = { key: null, build: null };

function fail(text) {
  throw new Error(text);
}

// The keychain's and desk text's QR plate, centred on the origin.
function qrPlate(record) {
  const side = Math.max(6, record.oQrTrong);
  const code = Math.max(2, side - 2 * record.leQR);
  const symbol = vietQrPayload(String(record.qrBank), String(record.qrSo), record.qrNoiDung);
  return { nen: roundedRect(0, 0, side, side, record.boQR), ma: qrModules(symbol, code, 0, 0) };
}

function prepareLogo(record, fonts) {
  const svgLogo = String(record.svgData) !== '' ? readSvgLogo(record.svgData) : null;
  const qr = record.coQR === true ? { ma: vietQrPayload(String(record.qrBank), String(record.qrSo), record.qrNoiDung) } : null;
  const logo = layoutLogoLayers(record, svgLogo, qr, fonts.font, fonts.fontPhu);
  return { logo, svgLogo };
}

function prepareKeychain(record) {
  if (String(record.svgData) !== '') {
    record.hinhRieng = readSvgLogo(record.svgData);
    record.trangTri = 'rieng';
  }
  if (record.coQR === true) record.qrHinh = qrPlate(record);
}

// To 10 nm: the float32 corners of a mesh would otherwise travel as
// seventeen-digit decimals.
const VALUE_SCALE = 1e5;

function triangleValues(triangles) {
  const out = new Array(triangles.length);
  for (let i = 0; i < triangles.length; i++) out[i] = Math.round(triangles[i] * VALUE_SCALE) / VALUE_SCALE;
  return out;
}

// Parts with triangles, as the native side reads them.
export function resultParts(parts) {
  const out = [];
  for (const part of Array.isArray(parts) ? parts : []) {
    if (!part || !part.triangles || part.triangles.length < 9) continue;
    const entry = { name: String(part.name), color: String(part.color) };
    if (typeof part.z0 === 'number') entry.z0 = part.z0;
    if (typeof part.z1 === 'number') entry.z1 = part.z1;
    entry.triangles = triangleValues(part.triangles);
    out.push(entry);
  }
  if (out.length === 0) fail('EMPTY_GEOMETRY');
  const triangles = out.reduce((sum, part) => sum + part.triangles.length / 9, 0);
  if (triangles > TRIANGLE_LIMIT) fail('GEOMETRY_LIMIT');
  return out;
}

async function buildChecked(input) {
  const product = checkParameters(input);
  const record = workingRecord(input, product);
  const fonts = buildFonts(record);
  const request = { product, params: record, font: fonts.font, fontPhu: fonts.fontPhu };
  if (product === 'logo-cong') Object.assign(request, prepareLogo(record, fonts));
  else prepareKeychain(record);
  const made = await buildProductGeometry(request);
  const parts = resultParts(made.parts);
  const result = {
    parts,
    measurements: made.measurements ?? {},
    warnings: product === 'logo-cong' ? [] : (made.warnings ?? []),
    statistics: made.statistics ?? {},
  };
  return { result, build: { parts, layout: made.layout ?? null } };
}

export async function buildTextProduct(parameters) {
  const { result, build } = await buildChecked(parameters);
  state.build = build;
  return result;
}

export function exportTextProduct(format) {
  return checkedExport(exportFile(state.build, format));
}

export async function runTextRequest(request) {
  const message = request !== null && typeof request === 'object' ? request : {};
  if (message.operation === 'export') {
    if (state.key === null || state.key !== message._cacheKey) fail('STALE_NATIVE_TEXT');
    return exportTextProduct(message.format);
  }
  const parameters = message.parameters === undefined || message.parameters === null ? request : message.parameters;
  const { result, build } = await buildChecked(parameters);
  state.build = build;
  state.key = typeof message._cacheKey === 'string' ? message._cacheKey : null;
  return result;
}

// Only for tests: a fresh host's state.
export function resetTextProgram() {
  state.key = null;
  state.build = null;
}
