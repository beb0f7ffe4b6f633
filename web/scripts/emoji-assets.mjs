// The emoji library's data: the list (Vietnamese names, search words,
// groups and order from emojibase-data's Vietnamese locale) and the two
// picture sets, Twemoji and Noto (the Iconify sets @iconify-json/twemoji
// and @iconify-json/noto), written as one SVG file per entry under emoji/
// in the built page and served under /emoji/ by the development server.
// Nothing is fetched: every source is an installed package.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const EMOJIBASE = join(web, 'node_modules/emojibase-data/vi/data.json');
const TWEMOJI = join(web, 'node_modules/@iconify-json/twemoji');
const NOTO = join(web, 'node_modules/@iconify-json/noto');

export const GROUPS = [
  'Mặt cười & cảm xúc', 'Người & cơ thể', 'Động vật & thiên nhiên', 'Đồ ăn & thức uống',
  'Đi lại & địa điểm', 'Hoạt động', 'Đồ vật', 'Ký hiệu', 'Cờ',
];
// emojibase's groups by number; its group 2 (skin tones and hair parts)
// holds no emoji of its own and is left out.
const EMOJIBASE_GROUPS = { 0: 0, 1: 1, 3: 2, 4: 3, 5: 4, 6: 5, 7: 6, 8: 7, 9: 8 };

// How ready a picture is for printing as a flat coloured product: single
// pictures print as they are; flags and keycaps carry fine stripes or
// lettering; joined sequences are crowded scenes.
function readiness(id, group) {
  if (id.includes('-200d-')) return 2;
  if (group === 8 || id.includes('-20e3')) return 1;
  return 0;
}

const codePoints = (text) => [...text].map((c) => c.codePointAt(0).toString(16)).join('-');

// The emoji's code points as Unicode's emoji list names it (fully
// qualified): emojibase writes a variation selector after some characters
// that show as emoji by themselves ("1f44d-fe0f" for 👍), which the emoji
// itself does not carry.
function emojiId(entry) {
  const id = codePoints(entry.emoji);
  return entry.type === 1 && /^[0-9a-f]+-fe0f$/.test(id) ? id.slice(0, -'-fe0f'.length) : id;
}

// The one joined sequence that Twemoji names without its variation selectors.
const TWEMOJI_BARE_JOINED = new Set(['1f441-fe0f-200d-1f5e8-fe0f']);

// The picture file name, as Twemoji names its files: the code points
// without variation selectors, except in a joined sequence.
function fileName(id) {
  return id.includes('-200d-') && !TWEMOJI_BARE_JOINED.has(id) ? id : id.replace(/-fe0f/g, '');
}

export function buildEmojiList() {
  const data = JSON.parse(readFileSync(EMOJIBASE, 'utf8'));
  const emoji = data
    .filter((e) => Object.hasOwn(EMOJIBASE_GROUPS, e.group) && typeof e.label === 'string' && e.label.trim())
    .sort((a, b) => a.order - b.order)
    .map((e) => {
      const id = emojiId(e);
      const nhom = EMOJIBASE_GROUPS[e.group];
      const tu = (e.tags ?? []).map((tag) => tag.trim()).filter(Boolean).join(' ');
      return { id, tep: fileName(id), ten: e.label.trim(), tu, nhom, hang: readiness(id, nhom) };
    });
  return { nhom: GROUPS, emoji };
}

// The Iconify set's icon of an entry: its character table names the code
// points with four digits at least and without variation selectors.
function iconOf(set, id) {
  const key = id.replace(/-fe0f/g, '').split('-').map((part) => part.padStart(4, '0')).join('-');
  let name = set.chars[key] ?? set.chars[id];
  while (name && !set.icons.icons[name] && set.icons.aliases?.[name]) name = set.icons.aliases[name].parent;
  return name ? set.icons.icons[name]?.body : undefined;
}

function readSet(folder) {
  return {
    icons: JSON.parse(readFileSync(join(folder, 'icons.json'), 'utf8')),
    chars: JSON.parse(readFileSync(join(folder, 'chars.json'), 'utf8')),
    info: JSON.parse(readFileSync(join(folder, 'info.json'), 'utf8')),
  };
}

// The pictures are drawn at this size, so that a chosen emoji makes a
// working picture as sharp as a picked file; without a size an SVG draws
// at its small frame.
const PICTURE_SIDE = 512;

function pictureSvg(set, body) {
  const { width = 16, height = 16 } = set.icons;
  return `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="${PICTURE_SIDE}" height="${PICTURE_SIDE}" viewBox="0 0 ${width} ${height}">${body}</svg>`;
}

// Six figures of a picture, for sizing a set up for printing, in this order.
const MEASURES = ['mau', 'chuyenMau', 'hinh', 'lenhVe', 'vungCat', 'byte'];

// Its solid colours, its gradients, the shapes it draws (a reused shape
// counts again), its path commands, its clipped areas and its file's bytes.
function pictureMeasures(body, file) {
  const count = (pattern) => (body.match(pattern) ?? []).length;
  const colours = new Set((body.match(/(?:fill|stroke|stop-color)="#[0-9a-fA-F]{3,8}"/g) ?? []).map((c) => c.split('"')[1].toLowerCase()));
  const commands = (body.match(/\sd="[^"]*"/g) ?? []).reduce((sum, d) => sum + (d.slice(3).match(/[a-zA-Z]/g) ?? []).length, 0);
  return [
    colours.size,
    count(/<(?:linear|radial)Gradient\b/g),
    count(/<(?:path|circle|ellipse|rect|polygon|polyline|line|use)\b/g),
    commands,
    count(/<clipPath\b/g),
    Buffer.byteLength(file),
  ];
}

function licence(set) {
  const { name, author, license } = set.info;
  return `${name} graphics by ${author?.name ?? ''} (${author?.url ?? ''}): ${license?.title ?? ''}, ${license?.url ?? ''}\n`;
}

// Every picture file of the built page's emoji folder: name -> SVG text.
// An entry without a Twemoji picture stops the build: the list and the
// set must agree.
export function emojiPictureFiles(list) {
  const files = new Map();
  const twemoji = readSet(TWEMOJI);
  const noto = readSet(NOTO);
  const present = [];
  const measured = {};
  for (const entry of list.emoji) {
    const drawn = iconOf(twemoji, entry.id);
    if (!drawn) throw new Error(`emoji ${entry.id} has no Twemoji picture`);
    files.set(`emoji/svg/${entry.tep}.svg`, pictureSvg(twemoji, drawn));
    const body = iconOf(noto, entry.id);
    if (!body) continue;
    present.push(entry.id);
    const file = pictureSvg(noto, body);
    files.set(`emoji/noto/${entry.tep}.svg`, file);
    measured[entry.id] = pictureMeasures(body, file);
  }
  const notoIndex = { id: 'noto', ten: 'Noto Emoji', thuMuc: 'emoji/noto', khung: 128, co: present.length, thieu: list.emoji.length - present.length, ids: present, cot: MEASURES, so: measured };
  files.set('emoji/noto/bo-noto.json', JSON.stringify(notoIndex));
  files.set('emoji/LICENSE-twemoji.txt', licence(twemoji));
  files.set('emoji/LICENSE-noto.txt', licence(noto));
  return files;
}

const TYPES = { '.svg': 'image/svg+xml', '.json': 'application/json', '.txt': 'text/plain; charset=utf-8' };

// Vite plugin: writes the picture files into the build output and serves
// them under /emoji/ on the development server.
export function emojiAssets() {
  let files = null;
  const all = () => (files ??= emojiPictureFiles(JSON.parse(readFileSync(join(web, 'src/maker/emojiList.json'), 'utf8'))));
  return {
    name: 'brelvo-emoji-assets',
    generateBundle() {
      for (const [fileName, source] of all()) this.emitFile({ type: 'asset', fileName, source });
    },
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const path = decodeURIComponent((request.url ?? '').split('?')[0]).replace(/^\//, '');
        if (!path.startsWith('emoji/')) return next();
        const source = all().get(path);
        if (source === undefined) return next();
        response.setHeader('Content-Type', TYPES[path.slice(path.lastIndexOf('.'))] ?? 'application/octet-stream');
        response.end(source);
      });
    },
  };
}

// `node scripts/emoji-assets.mjs` rewrites the page's emoji list.
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const { writeFileSync } = await import('node:fs');
  const list = buildEmojiList();
  writeFileSync(join(web, 'src/maker/emojiList.json'), `${JSON.stringify(list)}\n`);
  const counts = [0, 0, 0];
  for (const e of list.emoji) counts[e.hang] += 1;
  const dropped = list.emoji.filter((e) => e.tep !== e.id).length;
  console.log(`emoji: ${list.emoji.length} entries, by readiness ${counts.join(' / ')}, ${dropped} files without "-fe0f"`);
}
