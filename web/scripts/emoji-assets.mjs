// The emoji library's data: the list (Vietnamese names and search words from
// the CLDR annotations, groups from the Unicode emoji test file, both from
// Debian packages) and the two picture sets, Twemoji (@twemoji/svg) and Noto
// (@iconify-json/noto), written as one SVG file per entry under emoji/ in the
// built page. Nothing is fetched: every source is an installed package.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const TWEMOJI = join(web, 'node_modules/@twemoji/svg');
const NOTO = join(web, 'node_modules/@iconify-json/noto');
const EMOJI_TEST = '/usr/share/unicode/emoji/emoji-test.txt';
const CLDR = '/usr/share/unicode/cldr/common';

export const GROUPS = [
  'Mặt cười & cảm xúc', 'Người & cơ thể', 'Động vật & thiên nhiên', 'Đồ ăn & thức uống',
  'Đi lại & địa điểm', 'Hoạt động', 'Đồ vật', 'Ký hiệu', 'Cờ',
];
const UNICODE_GROUPS = {
  'Smileys & Emotion': 0, 'People & Body': 1, 'Animals & Nature': 2, 'Food & Drink': 3,
  'Travel & Places': 4, Activities: 5, Objects: 6, Symbols: 7, Flags: 8,
};

function unescapeXml(text) {
  return text.replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
}

// cp -> { ten, tu } from the annotations and the derived annotations.
function readAnnotations() {
  const names = new Map();
  for (const file of [join(CLDR, 'annotations/vi.xml'), join(CLDR, 'annotationsDerived/vi.xml')]) {
    const xml = readFileSync(file, 'utf8');
    for (const m of xml.matchAll(/<annotation cp="([^"]+)"( type="tts")?>([^<]*)<\/annotation>/g)) {
      const cp = unescapeXml(m[1]);
      const entry = names.get(cp) ?? { ten: '', tu: '' };
      if (m[2]) entry.ten = unescapeXml(m[3]).trim();
      else entry.tu = unescapeXml(m[3]).split('|').map((w) => w.trim()).filter(Boolean).join(' ');
      names.set(cp, entry);
    }
  }
  return names;
}

const SKIN_TONE = /-1f3f[b-f]/;

// How ready a picture is for printing as a flat coloured product: single
// pictures print as they are; flags and keycaps carry fine stripes or
// lettering; joined sequences are crowded scenes.
function readiness(id, group) {
  if (id.includes('-200d-')) return 2;
  if (group === 8 || id.includes('-20e3')) return 1;
  return 0;
}

export function buildEmojiList() {
  const names = readAnnotations();
  const twemoji = new Set(readdirSync(TWEMOJI).filter((f) => f.endsWith('.svg')).map((f) => f.slice(0, -4)));
  const emoji = [];
  let group = -1;
  for (const line of readFileSync(EMOJI_TEST, 'utf8').split('\n')) {
    const g = /^# group: (.+)$/.exec(line);
    if (g) {
      group = UNICODE_GROUPS[g[1].trim()] ?? -1;
      continue;
    }
    const m = /^([0-9A-F ]+?)\s*; fully-qualified\s*# (\S+)/.exec(line);
    if (!m || group < 0) continue;
    const id = m[1].toLowerCase().split(' ').join('-');
    if (SKIN_TONE.test(id)) continue;
    const tep = twemoji.has(id) ? id : twemoji.has(id.replace(/-fe0f/g, '')) ? id.replace(/-fe0f/g, '') : null;
    if (!tep) continue;
    const text = m[2];
    const name = names.get(text) ?? names.get(text.replace(/\uFE0F/g, ''));
    if (!name || !name.ten) continue;
    emoji.push({ id, tep, ten: name.ten, tu: name.tu, nhom: group, hang: readiness(id, group) });
  }
  return { nhom: GROUPS, emoji };
}

// The pictures are drawn from their SVG at this size, so that a chosen
// emoji makes a working picture as sharp as a picked file; without a size
// an SVG draws at its 36-unit frame.
const PICTURE_SIDE = 512;
function withSize(svg) {
  return /<svg[^>]*\swidth=/.test(svg) ? svg : svg.replace('<svg', `<svg width="${PICTURE_SIDE}" height="${PICTURE_SIDE}"`);
}

// Every picture file of the built page's emoji folder: name -> SVG text.
export function emojiPictureFiles(list) {
  const files = new Map();
  const noto = JSON.parse(readFileSync(join(NOTO, 'icons.json'), 'utf8'));
  const chars = JSON.parse(readFileSync(join(NOTO, 'chars.json'), 'utf8'));
  const present = [];
  for (const entry of list.emoji) {
    files.set(`emoji/svg/${entry.tep}.svg`, withSize(readFileSync(join(TWEMOJI, `${entry.tep}.svg`), 'utf8')));
    let icon = chars[entry.id] ?? chars[entry.tep] ?? chars[entry.id.replace(/-fe0f/g, '')];
    while (icon && !noto.icons[icon] && noto.aliases?.[icon]) icon = noto.aliases[icon].parent;
    const body = icon ? noto.icons[icon]?.body : undefined;
    if (!body) continue;
    present.push(entry.id);
    files.set(
      `emoji/noto/${entry.tep}.svg`,
      `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="${PICTURE_SIDE}" height="${PICTURE_SIDE}" viewBox="0 0 ${noto.width} ${noto.height}">${body}</svg>`,
    );
  }
  files.set(
    'emoji/noto/bo-noto.json',
    JSON.stringify({ id: 'noto', ten: 'Noto Emoji', thuMuc: 'emoji/noto', khung: 128, co: present.length, thieu: list.emoji.length - present.length, ids: present }),
  );
  const twemojiLicence = join(TWEMOJI, 'license');
  files.set('emoji/LICENSE-twemoji.txt', existsSync(twemojiLicence) ? readFileSync(twemojiLicence, 'utf8') : 'Twemoji graphics: CC-BY 4.0\n');
  files.set('emoji/LICENSE-noto.txt', `Noto Emoji graphics: Apache License 2.0 (${JSON.parse(readFileSync(join(NOTO, 'info.json'), 'utf8')).license?.title ?? 'Apache 2.0'})\n`);
  return files;
}

// Vite plugin: writes the picture files into the build output.
export function emojiAssets() {
  return {
    name: 'brelvo-emoji-assets',
    apply: 'build',
    generateBundle() {
      const list = JSON.parse(readFileSync(join(web, 'src/maker/emojiList.json'), 'utf8'));
      for (const [fileName, source] of emojiPictureFiles(list)) this.emitFile({ type: 'asset', fileName, source });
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
  console.log(`emoji: ${list.emoji.length} entries, by readiness ${counts.join(' / ')}`);
}
