// The keycap and charm galleries' system packs: character designs as the
// manufacturing studio saves them (its ManufacturingDocument, the
// characters over the studio's defaults), pictured as a row of caps or
// charms in the page's built-in typeface.
import { appPack, hexColour, pngDataUrl, seededUuid } from './pack-kit.mjs';
import { circle, fillPolygons, newCanvas, roundedRect, textPolygons } from './text-picture.mjs';

const WIDTH = 192;
const HEIGHT = 112;

// The studio's own defaults for a character design.
function characters(overrides) {
  return {
    text: '',
    font: 'BeVietnamProBold',
    fontData: '',
    size: 8,
    mode: 'noi',
    height: 0.8,
    bed: 256,
    gap: 3,
    baseColor: '#e8784c',
    textColor: '#fff5e7',
    ...overrides,
    charm: {
      dang: 'om',
      le: 1.6,
      han: 0.8,
      boGoc: 2,
      day: 8,
      upMat: false,
      ...overrides.charm,
      lo: { d: 4, hinh: 'tron', goc: 0, lech: 0, lechZ: 0, slot: 0, huongSlot: 'ngang', vat: 0.6, ...overrides.charm?.lo },
    },
  };
}

const KEYCAP_TEMPLATES = [
  {
    name: 'Bộ keycap chữ cái A–Z',
    category: 'Bộ chữ',
    description: 'Đủ 26 chữ cái in nổi trên nắp phím cam, chữ kem.',
    characters: { text: 'ABCDEFGHIJKLMNOPQRSTUVWXYZ' },
  },
  {
    name: 'Keycap chữ tiếng Việt',
    category: 'Bộ chữ',
    description: 'Các chữ có dấu Ă Â Đ Ê Ô Ơ Ư cho bàn phím tiếng Việt.',
    characters: { text: 'ĂÂĐÊÔƠƯ', baseColor: '#1f4fd8', textColor: '#ffd93b' },
  },
  {
    name: 'Keycap số khảm màu',
    category: 'Số',
    description: 'Mười phím số, chữ khảm phẳng mặt phím để bền màu.',
    characters: { text: '0123456789', mode: 'kham', height: 1, baseColor: '#2b2b2b', textColor: '#f5f5f5' },
  },
];

const CHARM_TEMPLATES = [
  {
    name: 'Charm tên ôm chữ',
    category: 'Charm tên',
    description: 'Thân charm chạy theo nét chữ, lỗ tròn để xỏ dây đeo.',
    characters: { text: 'AN', baseColor: '#d6455c', textColor: '#ffffff' },
  },
  {
    name: 'Charm tròn chữ cái',
    category: 'Charm chữ cái',
    description: 'Mỗi chữ cái trên một thân tròn, hợp làm quà tặng theo tên.',
    characters: { text: 'MINH', baseColor: '#468cd2', textColor: '#ffffff', charm: { dang: 'tron', day: 4 } },
  },
  {
    name: 'Charm vuông chữ khảm',
    category: 'Charm chữ cái',
    description: 'Thân vuông bo góc, chữ khảm phẳng mặt và lỗ giọt nước.',
    characters: { text: 'LOVE', mode: 'kham', baseColor: '#5aaa78', textColor: '#fff5e7', charm: { dang: 'vuong', boGoc: 3, lo: { hinh: 'giot' } } },
  },
];

function characterDocument(product, entry, id) {
  return {
    schemaVersion: 1,
    id: seededUuid(id),
    revision: 0,
    product,
    characters: characters(entry.characters),
    settings: {},
    machine: 'bambu',
    stickers: {},
  };
}

// Up to five characters of the set, each on its own cap or charm body.
function characterPicture(product, c) {
  const canvas = newCanvas(WIDTH, HEIGHT);
  const shown = [...c.text].slice(0, product === 'keycap' ? 5 : 4);
  const base = hexColour(c.baseColor);
  const ink = hexColour(c.textColor);
  const step = product === 'keycap' ? 36 : 44;
  const left = WIDTH / 2 - ((shown.length - 1) * step) / 2;
  shown.forEach((char, i) => {
    const cx = left + i * step;
    const cy = HEIGHT / 2;
    if (product === 'keycap') {
      fillPolygons(canvas, [roundedRect(cx - 16, cy - 16, 32, 34, 5)], base.map((v) => Math.round(v * 0.75)));
      fillPolygons(canvas, [roundedRect(cx - 13, cy - 16, 26, 28, 4)], base);
      fillPolygons(canvas, textPolygons(char, cx, cy - 2, 20), ink);
      return;
    }
    const body = c.charm.dang === 'tron' ? circle(cx, cy, 19) : c.charm.dang === 'vuong' ? roundedRect(cx - 18, cy - 18, 36, 36, 6) : roundedRect(cx - 15, cy - 17, 30, 34, 14);
    fillPolygons(canvas, [body, circle(cx, cy - 21, 6)], base);
    fillPolygons(canvas, [circle(cx, cy - 22, 2.5)], [255, 255, 255]);
    fillPolygons(canvas, textPolygons(char, cx, cy + 1, 24), ink);
  });
  return pngDataUrl(canvas.rgba, WIDTH, HEIGHT);
}

function characterPack(product, entries) {
  return appPack(
    product,
    entries.map((entry) => ({ ...entry, previewUrl: characterPicture(product, characters(entry.characters)) })),
    (entry, id) => characterDocument(product, entry, id),
  );
}

export function keycapPack() {
  return characterPack('keycap', KEYCAP_TEMPLATES);
}

export function charmPack() {
  return characterPack('charm', CHARM_TEMPLATES);
}
