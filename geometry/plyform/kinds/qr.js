// QR plates and signs: the code's dark modules raised in accent_color on a
// light plate in base_color, with a caption, or a title and info lines
// (main and info fonts) for the "sign-" variants.
import * as F from '../lib/fields.js';

export const variants = [
  { id: 'plate', preset: { content: 'https://example.com', side: 60, thickness: 3, relief: 1, caption: 'Quét để xem', corner: 4, hanging: true } },
  { id: 'sign-wifi', preset: { ssid: 'Nha_Minh', password: 'matkhau123', title: 'Wi-Fi miễn phí', side: 60, thickness: 3, relief: 1, corner: 4, hanging: false } },
  { id: 'sign-link', preset: { content: 'https://example.com/menu', title: 'Thực đơn', caption: 'Quét mã để gọi món', side: 60, thickness: 3, relief: 1, corner: 4, hanging: false } },
];

const QUIET = 2;
const common = [
  F.number('side', 'Cạnh mã', 30, 150, 1),
  F.number('thickness', 'Độ dày đế', 1.6, 6, 0.1),
  F.number('relief', 'Độ nổi mã', 0.6, 3, 0.1),
  F.number('corner', 'Bo góc', 0, 10, 0.5),
  F.toggle('hanging', 'Lỗ treo'),
];
const colours = [F.color('base_color', 'Màu nền'), F.color('accent_color', 'Màu mã')];
const light = { base_color: '#ffffff', accent_color: '#111111' };

export const templates = [
  {
    variant: 'plate',
    name: 'Bảng QR liên kết',
    description: 'Mã QR nổi cho trang web hoặc mạng xã hội, có chữ dưới mã.',
    values: { ...variants[0].preset, font: 'noto', ...light },
    fields: [F.text('content', 'Nội dung', 300), F.text('caption', 'Chữ dưới mã', 40), F.fontChoice(), ...common, ...colours],
  },
  {
    variant: 'sign-wifi',
    name: 'Bảng Wi-Fi cho quán',
    description: 'Khách quét mã để vào mạng; tên mạng và mật khẩu in bên dưới.',
    values: { ...variants[1].preset, font: 'noto', infoFont: 'noto-regular', ...light },
    fields: [
      F.text('title', 'Tiêu đề', 40),
      F.text('ssid', 'Tên mạng', 32),
      F.text('password', 'Mật khẩu', 63),
      F.fontChoice('font', 'Font tiêu đề'),
      F.fontChoice('infoFont', 'Font thông tin'),
      ...common,
      ...colours,
    ],
  },
  {
    variant: 'sign-link',
    name: 'Bảng QR thực đơn',
    description: 'Tiêu đề, mã QR và một dòng hướng dẫn.',
    values: { ...variants[2].preset, font: 'noto', infoFont: 'noto-regular', base_color: '#f4ead5', accent_color: '#3b2a1a' },
    fields: [
      F.text('title', 'Tiêu đề', 40),
      F.text('content', 'Nội dung', 300),
      F.text('caption', 'Dòng hướng dẫn', 60),
      F.fontChoice('font', 'Font tiêu đề'),
      F.fontChoice('infoFont', 'Font thông tin'),
      ...common,
      ...colours,
    ],
  },
];

// Wi-Fi network text as phones read it; \ ; , : " are escaped.
export function wifiText(ssid, password) {
  const esc = (s) => s.replace(/([\\;,:"])/g, '\\$1');
  return password ? `WIFI:T:WPA;S:${esc(ssid)};P:${esc(password)};;` : `WIFI:T:nopass;S:${esc(ssid)};;`;
}

// The dark modules as one section, `side` mm across, centred. Runs of a row
// become one rectangle, grown by a hair so that modules touching only at a
// corner merge instead of meeting at a single edge.
function modules(wasm, grid, side) {
  const n = grid.length + QUIET * 2;
  const cell = side / n;
  const grow = 0.02;
  const rects = [];
  grid.forEach((row, r) => {
    let c = 0;
    while (c < row.length) {
      if (!row[c]) {
        c += 1;
        continue;
      }
      const start = c;
      while (c < row.length && row[c]) c += 1;
      const x0 = (start + QUIET) * cell - side / 2 - grow;
      const x1 = (c + QUIET) * cell - side / 2 + grow;
      const y1 = side / 2 - (r + QUIET) * cell + grow;
      const y0 = side / 2 - (r + 1 + QUIET) * cell - grow;
      rects.push([[x0, y0], [x1, y0], [x1, y1], [x0, y1]]);
    }
  });
  return new wasm.CrossSection(rects, 'NonZero');
}

export function build(p, { wasm, lib, fonts }) {
  const P = lib.params;
  const side = P.num(p, 'side', 60, 30, 150);
  const thickness = P.num(p, 'thickness', 3, 1.6, 6);
  const relief = P.num(p, 'relief', 1, 0.6, 3);
  const corner = P.num(p, 'corner', 4, 0, 10);
  const sign = String(p.variant).startsWith('sign-');
  const content = p.variant === 'sign-wifi' ? wifiText(P.text(p, 'ssid', '', 32), P.text(p, 'password', '', 63)) : P.text(p, 'content', '', 400).trim();
  if (p.variant === 'sign-wifi' && !P.text(p, 'ssid', '', 32)) lib.fail('Hãy nhập tên mạng Wi-Fi.');
  const code = modules(wasm, lib.qr.matrix(content), side);

  // Blocks from top to bottom: [section, height], centred across.
  const margin = Math.max(4, side * 0.06);
  const blocks = [];
  const words = (font, text, height) => {
    const section = lib.text.fitted(wasm, font, text, { size: height, maxWidth: side + margin, maxHeight: height });
    if (!section.isEmpty()) blocks.push([section, height]);
  };
  if (sign) words(fonts.main, P.text(p, 'title', '', 40).trim(), side * 0.14);
  blocks.push([code, side]);
  if (p.variant === 'sign-wifi') {
    words(fonts.info, `Tên mạng: ${P.text(p, 'ssid', '', 32)}`, side * 0.075);
    const password = P.text(p, 'password', '', 63);
    if (password) words(fonts.info, `Mật khẩu: ${password}`, side * 0.075);
  } else {
    words(sign ? fonts.info : fonts.main, P.text(p, 'caption', '', 60).trim(), side * (sign ? 0.075 : 0.1));
  }
  const gap = side * 0.04;
  const hanging = P.bool(p, 'hanging', !sign);
  const holeSpace = hanging ? 9 : 0;
  const contentHeight = blocks.reduce((sum, [, h]) => sum + h, 0) + gap * (blocks.length - 1);
  const height = contentHeight + margin * 2 + holeSpace;
  const width = side + margin * 2;
  let y = height / 2 - margin - holeSpace;
  const codeParts = [];
  const textParts = [];
  for (const [section, h] of blocks) {
    const placed = section.translate([0, y - h / 2]);
    (section === code ? codeParts : textParts).push(placed);
    y -= h + gap;
  }
  let plate = lib.shapes.roundedRect(wasm, width, height, corner);
  if (hanging) plate = plate.subtract(lib.shapes.circle(wasm, 2.5).translate([0, height / 2 - margin / 2 - 4]));
  const accent = P.color(p, 'accent_color', '#111111');
  const parts = [
    lib.mesh.part('Nền', plate.extrude(thickness), P.color(p, 'base_color', '#ffffff')),
    lib.mesh.part('Mã QR', codeParts[0].extrude(relief).translate([0, 0, thickness]), accent, 'accent'),
  ];
  if (textParts.length) parts.push(lib.mesh.part('Chữ', wasm.CrossSection.union(textParts).extrude(relief).translate([0, 0, thickness]), accent, 'accent'));
  return [lib.mesh.assembly(sign ? 'Bảng QR' : 'Bảng mã QR', parts)];
}
