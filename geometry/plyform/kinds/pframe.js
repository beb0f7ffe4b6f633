// Photo frames printed face down: a front layer with the windows, a rebate
// behind it that takes the photo (open at the back, closed by a cover
// plate printed beside the frame), or lithophane inserts of the user's
// pictures filling the windows.
import { heightField, samplePicture } from './litho.js';
import * as F from '../lib/fields.js';
import { solidPart, tidy } from './kinds2-outlines.js';

const FRONT_T = 1.2;
const LIP = 2;
const PLAY = 0.5;
const COVER_PLAY = 0.3;
const STRIP_PHOTO = [50, 37];
const STRIP_GAP = 3;
const RELIEF_MIN_T = 0.8;
const RELIEF_MAX_T = 3;
const INLAY_T = 0.6;
// Print sizes of the keepsake frame (mm, portrait).
const PRINTS = { '9x13': [89, 127], '10x15': [102, 152] };
// Card and picture area of each film, width x height (mm).
const FILMS = {
  mini: { card: [54, 86], picture: [46, 62] },
  square: { card: [72, 86], picture: [62, 62] },
  wide: { card: [108, 86], picture: [99, 62] },
};

export const variants = [
  { id: 'strip', preset: { count: 3, insert: 'window', border: 8, frame_t: 5, hole: true } },
  { id: 'instax', preset: { film: 'mini', insert: 'window', border: 10, frame_t: 5, hole: true } },
  { id: 'classic', preset: { print: '10x15', landscape: false, title: 'Kỷ niệm 2025', insert: 'window', border: 16, frame_t: 6, hole: true } },
];

const insertField = {
  path: 'parameters.values.insert',
  label: 'Kiểu ô ảnh',
  type: 'select',
  options: [
    { label: 'Ô trống', value: 'window' },
    { label: 'Ảnh nổi', value: 'relief' },
  ],
};
const common = [
  insertField,
  { path: 'parameters.values.border', label: 'Bề rộng khung', type: 'number', min: 6, max: 20, step: 0.5 },
  { path: 'parameters.values.frame_t', label: 'Độ dày khung', type: 'number', min: 4, max: 8, step: 0.5 },
  { path: 'parameters.values.hole', label: 'Lỗ treo', type: 'boolean' },
  { path: 'parameters.values.base_color', label: 'Màu khung', type: 'color', group: 'Màu sắc' },
  { path: 'parameters.values.part_color_1', label: 'Màu ảnh nổi', type: 'color', group: 'Màu sắc', showIf: { path: 'parameters.values.insert', equals: 'relief' } },
];
const colours = { base_color: '#e8b4c8', part_color_1: '#ffffff' };
const keepsakeFields = [
  {
    path: 'parameters.values.print',
    label: 'Cỡ ảnh',
    type: 'select',
    options: [
      { label: '9 × 13 cm', value: '9x13' },
      { label: '10 × 15 cm', value: '10x15' },
    ],
  },
  { path: 'parameters.values.landscape', label: 'Ảnh ngang', type: 'boolean' },
  { path: 'parameters.values.title', label: 'Dòng chữ', type: 'text', maxLength: 30 },
  F.fontChoice(),
  ...common,
  { path: 'parameters.values.accent_color', label: 'Màu chữ', type: 'color', group: 'Màu sắc' },
];

export const templates = [
  {
    variant: 'strip',
    name: 'Khung photobooth',
    description: 'Khung dọc cho dải ảnh photobooth, có tấm lưng.',
    values: { photos: '', ...variants[0].preset, ...colours },
    fields: [{ path: 'parameters.values.count', label: 'Số ảnh', type: 'number', min: 2, max: 4, step: 1 }, ...common],
  },
  {
    variant: 'instax',
    name: 'Khung Instax',
    description: 'Khung cho phim Instax mini, square hoặc wide.',
    values: { photos: '', ...variants[1].preset, ...colours, base_color: '#9fc9e8' },
    fields: [
      {
        path: 'parameters.values.film',
        label: 'Cỡ phim',
        type: 'select',
        options: [
          { label: 'Instax mini', value: 'mini' },
          { label: 'Instax square', value: 'square' },
          { label: 'Instax wide', value: 'wide' },
        ],
      },
      ...common,
    ],
  },
  {
    variant: 'classic',
    name: 'Khung ảnh kỷ niệm',
    description: 'Khung ảnh 9 × 13 hoặc 10 × 15 cm có dòng chữ khảm ở viền dưới.',
    values: { photos: '', ...variants[2].preset, font: 'noto-serif', ...colours, base_color: '#f4efe6', accent_color: '#8a5a3c' },
    fields: keepsakeFields,
  },
];

// The pocket (what the rebate holds) and its windows, in frame coordinates
// with the pocket's lower left corner at the origin.
function layout(params, ctx) {
  const { int, choice, bool } = ctx.lib.params;
  if (params.variant === 'classic') {
    const [w, h] = PRINTS[choice(params, 'print', Object.keys(PRINTS))];
    const [pw, ph] = bool(params, 'landscape', false) ? [h, w] : [w, h];
    return { pocket: [pw, ph], windows: [{ x: LIP, y: LIP, w: pw - 2 * LIP, h: ph - 2 * LIP }] };
  }
  if (params.variant === 'instax') {
    const film = FILMS[choice(params, 'film', Object.keys(FILMS))];
    const [cw, ch] = film.card;
    const [pw, ph] = film.picture;
    const top = (ch - ph) * 0.3;
    return { pocket: [cw, ch], windows: [{ x: (cw - pw) / 2, y: ch - top - ph, w: pw, h: ph }] };
  }
  const count = int(params, 'count', 3, 2, 4);
  const [pw, ph] = STRIP_PHOTO;
  const height = count * ph + (count + 1) * STRIP_GAP;
  const windows = [];
  for (let i = 0; i < count; i += 1) {
    const y = height - (i + 1) * (ph + STRIP_GAP);
    windows.push({ x: LIP, y: y + LIP, w: pw - 2 * LIP, h: ph - 2 * LIP });
  }
  return { pocket: [pw, height], windows };
}

// The part of the picture with the window's shape, taken from its middle.
function cropped(picture, aspect) {
  const { width, height, grey } = picture;
  let w = width;
  let h = Math.max(1, Math.round(width / aspect));
  if (h > height) {
    h = height;
    w = Math.min(width, Math.max(1, Math.round(height * aspect)));
  }
  const x0 = Math.floor((width - w) / 2);
  const y0 = Math.floor((height - h) / 2);
  const out = new Uint8Array(w * h);
  for (let j = 0; j < h; j += 1) out.set(grey.subarray((y0 + j) * width + x0, (y0 + j) * width + x0 + w), j * w);
  return { width: w, height: h, grey: out };
}

// The keepsake frame's line of text, inlaid flush into the front of the
// bottom border (the bed side, so mirrored to read from the front), or
// null when there is none.
function titleInlay(params, ctx, outer, border) {
  const words = ctx.lib.params.text(params, 'title', '', 30).trim();
  if (!words) return null;
  if (!ctx.fonts.main) ctx.lib.fail('Font chưa được hỗ trợ.');
  const wasm = ctx.wasm;
  const lettering = ctx.lib.text.fitted(wasm, ctx.fonts.main, words, { size: border * 0.7, maxWidth: outer[0] - 2 * border, maxHeight: border * 0.55 });
  if (lettering.isEmpty()) return null;
  return lettering.mirror([1, 0]).translate([outer[0] / 2, border / 2]).extrude(INLAY_T);
}

export function build(params, ctx) {
  const { num, bool, choice, color } = ctx.lib.params;
  const wasm = ctx.wasm;
  const { CrossSection, Manifold } = wasm;
  const relief = choice(params, 'insert', ['window', 'relief']) === 'relief';
  const border = num(params, 'border', 8, 6, 20);
  const frameT = num(params, 'frame_t', 5, 4, 8);
  const hole = bool(params, 'hole', true);
  const base = color(params, 'base_color', colours.base_color);
  const insertColour = color(params, 'part_color_1', colours.part_color_1);
  const { pocket, windows } = layout(params, ctx);
  const rebate = [pocket[0] + PLAY, pocket[1] + PLAY];
  const outer = [rebate[0] + 2 * border, rebate[1] + 2 * border];
  const origin = [border + PLAY / 2, border + PLAY / 2];
  const at = (x, y) => [origin[0] + x, origin[1] + y];
  const outline = ctx.lib.shapes.roundedRect(wasm, outer[0], outer[1], Math.min(4, border / 2)).translate([outer[0] / 2, outer[1] / 2]);
  const openings = CrossSection.union(windows.map((win) => CrossSection.square([win.w, win.h]).translate(at(win.x, win.y))));
  let frame = outline.subtract(openings).extrude(frameT);
  const pocketCut = CrossSection.square(rebate).translate([border, border]).extrude(frameT).translate([0, 0, FRONT_T]);
  frame = frame.subtract(pocketCut);
  if (hole) {
    const d = Math.min(4, border - 2.4);
    frame = frame.subtract(Manifold.cylinder(frameT + 2, d / 2, d / 2, 32).translate([outer[0] / 2, outer[1] - border / 2, -1]));
  }
  const centre = (m) => m.translate([-outer[0] / 2, -outer[1] / 2, 0]);
  const title = params.variant === 'classic' ? titleInlay(params, ctx, outer, border) : null;
  if (title) frame = frame.subtract(title);
  const parts = [solidPart(ctx, 'Khung', centre(frame), base)];
  if (title) parts.push(solidPart(ctx, 'Dòng chữ', centre(title), color(params, 'accent_color', '#8a5a3c'), 'accent'));
  if (relief) {
    const pictures = ctx.lib.photo.decode(params.photos);
    windows.forEach((win, i) => {
      const picture = cropped(pictures.length ? pictures[i % pictures.length] : samplePicture(), win.w / win.h);
      // Seen through the front (the bed side), so the picture is mirrored.
      const insert = heightField(wasm, picture, win.w, win.h, RELIEF_MIN_T, RELIEF_MAX_T, { mirror: true });
      parts.push(solidPart(ctx, `Ảnh nổi ${i + 1}`, centre(insert.translate([...at(win.x, win.y), 0])), insertColour, 'accent'));
    });
    return [ctx.lib.mesh.assembly('Khung ảnh', parts)];
  }
  // The cover drops into the rebate behind the photo, flush with the back:
  // printed beside the frame, shown in place in the preview.
  const coverT = Math.max(1.2, frameT - FRONT_T - 0.4);
  const cover = CrossSection.square([rebate[0] - 2 * COVER_PLAY, rebate[1] - 2 * COVER_PLAY])
    .extrude(coverT)
    .translate([-rebate[0] / 2 + COVER_PLAY, -rebate[1] / 2 + COVER_PLAY, 0]);
  const coverPart = solidPart(ctx, 'Tấm lưng', cover, base);
  coverPart.previewPositions = ctx.lib.mesh.positionsOf(tidy(cover.translate([0, 0, frameT - coverT])));
  const coverMesh = ctx.lib.mesh.assembly('Tấm lưng', [coverPart], [outer[0] + 10, 0, 0]);
  return [ctx.lib.mesh.assembly('Khung ảnh', parts), coverMesh];
}
