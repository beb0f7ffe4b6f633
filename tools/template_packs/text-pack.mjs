// The text studio's system pack: a name keychain, a desk name plate and a
// curved club logo, each a text design as the studio saves it (the
// product's preset from the shared catalogue with our own words), pictured
// in the page's built-in typeface.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { appPack, hexColour, pngDataUrl, seededUuid } from './pack-kit.mjs';
import { circle, fillPolygons, newCanvas, roundedRect, textPolygons, textWidth } from './text-picture.mjs';

const catalog = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../src/native_text/text_catalog.json'), 'utf8'));
const WIDTH = 192;
const HEIGHT = 112;

const TEXT_TEMPLATES = [
  {
    product: 'moc-khoa',
    name: 'Móc khóa tên',
    designName: 'Móc khóa tên Minh Anh',
    category: 'Móc khóa',
    description: 'Móc khóa chữ hai màu có tai treo; đổi tên rồi dựng.',
    parameters: { chu: 'Minh Anh' },
    picture: 'keychain',
  },
  {
    product: 'de-ban',
    name: 'Bảng tên để bàn',
    designName: 'Bảng tên để bàn',
    category: 'Bảng tên',
    description: 'Chữ đứng trên thanh chân đế, đặt trên bàn làm việc hoặc quầy lễ tân.',
    parameters: { chu: 'Nguyễn Văn An', chuPhu: 'Phòng Kế toán' },
    picture: 'plate',
  },
  {
    product: 'logo-cong',
    name: 'Logo chữ cong',
    designName: 'Logo câu lạc bộ',
    category: 'Logo',
    description: 'Hai dòng chữ uốn cong kiểu huy hiệu cho câu lạc bộ, đội nhóm hoặc cửa hàng.',
    parameters: { chu: 'CÂU LẠC BỘ\nROBOTICS', uonCong: 30 },
    picture: 'logo',
  },
];

function textPicture(entry, parameters) {
  const canvas = newCanvas(WIDTH, HEIGHT);
  const base = hexColour(String(parameters.mauDe ?? '#2f6fb0'));
  const ink = hexColour(String(parameters.mauChu ?? '#ffffff'));
  const main = String(parameters.chu);
  if (entry.picture === 'keychain') {
    const size = Math.min(44, 140 / textWidth(main));
    fillPolygons(canvas, [roundedRect(30, 30, 150, 52, 24), circle(30, 56, 16)], base);
    fillPolygons(canvas, [circle(26, 56, 6)], [255, 255, 255]);
    fillPolygons(canvas, textPolygons(main, 108, 56, size), ink);
  } else if (entry.picture === 'plate') {
    fillPolygons(canvas, [roundedRect(10, 22, 172, 58, 8)], base);
    fillPolygons(canvas, [roundedRect(26, 80, 140, 12, 3)], base.map((c) => Math.round(c * 0.7)));
    fillPolygons(canvas, textPolygons(main, 96, 44, Math.min(30, 160 / textWidth(main))), ink);
    fillPolygons(canvas, textPolygons(String(parameters.chuPhu), 96, 66, 14), ink);
  } else {
    const size = Math.min(22, 140 / textWidth(main));
    fillPolygons(canvas, [circle(96, 130, 92, 96)], base);
    fillPolygons(canvas, textPolygons(main, 96, 72, size, 0.9), ink);
  }
  return pngDataUrl(canvas.rgba, WIDTH, HEIGHT);
}

export function textPack() {
  return appPack(
    'text',
    TEXT_TEMPLATES.map((entry) => {
      const parameters = { ...structuredClone(catalog.presets[entry.product]), ...entry.parameters };
      return { ...entry, parameters, previewUrl: textPicture(entry, parameters) };
    }),
    (entry, id) => ({ schemaVersion: 1, id: seededUuid(id), revision: 0, name: entry.designName, parameters: entry.parameters }),
  );
}
