// The label splitter's system pack: small sticker sheets drawn here, one
// with a transparent background and one printed on white paper (found with
// the plain-background switch), with the options that split them well.
import { appPack } from './pack-kit.mjs';
import { circle, fillPolygons, newCanvas, roundedRect, textPolygons } from './text-picture.mjs';

const WIDTH = 288;
const HEIGHT = 192;
const CELL = 96;

function star(cx, cy, outer, inner) {
  return Array.from({ length: 10 }, (_, i) => {
    const r = i % 2 === 0 ? outer : inner;
    const a = -Math.PI / 2 + (i * Math.PI) / 5;
    return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
  });
}

function heart(cx, cy, size) {
  return Array.from({ length: 64 }, (_, i) => {
    const t = (i / 64) * 2 * Math.PI;
    const x = 16 * Math.sin(t) ** 3;
    const y = 13 * Math.cos(t) - 5 * Math.cos(2 * t) - 2 * Math.cos(3 * t) - Math.cos(4 * t);
    return [cx + (x * size) / 17, cy - (y * size) / 17];
  });
}

// Every sticker: its outline at a given growth, its colour and its word.
const STICKERS = [
  { shape: (cx, cy, g) => heart(cx, cy + 2, 34 + g), fill: [214, 69, 92], word: 'Yêu' },
  { shape: (cx, cy, g) => star(cx, cy + 3, 40 + g, 18 + g), fill: [242, 186, 46], word: '' },
  { shape: (cx, cy, g) => circle(cx, cy, 34 + g), fill: [70, 140, 210], word: 'Hi!' },
  { shape: (cx, cy, g) => roundedRect(cx - 38 - g, cy - 24 - g, 76 + 2 * g, 48 + 2 * g, 12 + g), fill: [90, 170, 120], word: 'Cảm ơn' },
  { shape: (cx, cy, g) => circle(cx, cy, 30 + g, 6), fill: [120, 110, 200], word: 'Vui' },
  { shape: (cx, cy, g) => roundedRect(cx - 30 - g, cy - 30 - g, 60 + 2 * g, 60 + 2 * g, 6 + g), fill: [232, 120, 76], word: '3D' },
];

// A sheet of six stickers; `paper` gives the background colour and the
// colour of each sticker's cut margin.
function stickerSheet({ paper, margin }) {
  const canvas = newCanvas(WIDTH, HEIGHT);
  if (paper) fillPolygons(canvas, [[[0, 0], [WIDTH, 0], [WIDTH, HEIGHT], [0, HEIGHT]]], paper);
  STICKERS.forEach((sticker, i) => {
    const cx = (i % 3) * CELL + CELL / 2;
    const cy = Math.floor(i / 3) * CELL + CELL / 2;
    fillPolygons(canvas, [sticker.shape(cx, cy, 5)], margin);
    fillPolygons(canvas, [sticker.shape(cx, cy, 0)], sticker.fill);
    if (sticker.word) fillPolygons(canvas, textPolygons(sticker.word, cx, cy, sticker.word.length > 3 ? 16 : 20), [255, 255, 255]);
  });
  // The canvas is fully opaque on paper; keep the bytes exactly RGBA.
  return { width: WIDTH, height: HEIGHT, rgba: Buffer.from(canvas.rgba).toString('base64') };
}

const LABEL_TEMPLATES = [
  {
    name: 'Tờ sticker nền trong suốt',
    category: 'Tờ sticker',
    description: 'Sáu sticker có viền cắt trắng trên nền trong suốt; tách thành sáu ảnh PNG phóng to gấp đôi.',
    document: () => ({
      source: stickerSheet({ paper: null, margin: [255, 255, 255] }),
      prefix: 'sticker',
      o: { alpha: 24, padding: 6, join: 20, minPixels: 20, anchorPixels: 400 },
      scale: 2,
      solid: false,
    }),
  },
  {
    name: 'Tờ sticker in trên giấy trắng',
    category: 'Tờ sticker',
    description: 'Ảnh chụp tờ giấy trắng có sáu sticker; bật nền một màu để bỏ giấy trắng khi tách.',
    document: () => ({
      source: stickerSheet({ paper: [255, 255, 255], margin: [200, 200, 200] }),
      prefix: 'nhan-giay',
      o: { alpha: 24, padding: 4, join: 20, minPixels: 20, anchorPixels: 400 },
      scale: 1,
      solid: true,
    }),
  },
];

export function labelsPack() {
  return appPack('labels', LABEL_TEMPLATES, (entry) => entry.document());
}
