// The page's font files, made from the fonts that scripts/setup fetched
// into deps/fonts/ (never committed) and from Debian's fonts:
// - the default font fonts/BeVietnamProBold.ttf;
// - its outline data for 3-D text, fonts/be-vietnam-pro-bold.typeface.json
//   (the timetable's typeface, made by tools/typeface);
// - one sample picture fonts/previews/<id in lower case>.svg, the font's
//   name drawn in its own letters, for every font of the page's lists: the
//   text catalogue's fonts and the timetable's codes that no catalogue id
//   names, and, as fonts/previews/plyform-<id>.svg, the template runtime's
//   fonts (geometry/plyform/fonts.js);
// - fonts/LICENSE-ofl.txt: the SIL Open Font License with the copyright line
//   of each family of those files that is under it.
// Written into the built page and served by the development server.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import opentype from 'opentype.js';
import { FONTS as TEMPLATE_FONTS } from '../../geometry/plyform/fonts.js';
import { fontPath } from '../../geometry/plyform/font_files.js';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const FONTS = join(web, '../deps/fonts');
const CATALOG = join(web, '../src/native_text/text_catalog.json');
const TIMETABLE = join(web, '../src/timetable/timetable_catalog.json');
const TYPEFACE = join(web, 'src/timetable/beVietnamProBold.typeface.json');
const FONT_LISTS = [join(web, '../tools/font_pack/fonts-characters.tsv'), join(web, '../tools/font_pack/template-fonts.tsv')];
const DEFAULT_FONT = 'BeVietnamProBold';
// The default font's own licence: the pack's copy, else the one of the
// page's own copy of the family.
const LICENCES = [join(FONTS, 'licenses', `${DEFAULT_FONT}.ttf.txt`), join(web, 'node_modules/@fontsource/be-vietnam-pro/LICENSE')];
// Debian's font folders whose fonts are under the Open Font License.
const DEBIAN_OFL = ['/usr/share/fonts/truetype/noto/'];

const SAMPLE_SIZE = 40;
const SAMPLE_COLOUR = '#27313d';

export function previewName(id) {
  return `fonts/previews/${encodeURIComponent(id.toLowerCase())}.svg`;
}

function parse(fontBytes) {
  const buffer = fontBytes.buffer.slice(fontBytes.byteOffset, fontBytes.byteOffset + fontBytes.byteLength);
  // Glyphs are read as they are drawn: a sample needs a dozen of them.
  return opentype.parse(buffer, { lowMemory: true });
}

// The font's name drawn in the font: one path, framed by its bounds.
export function previewSvg(fontBytes, text) {
  return sampleOf(parse(fontBytes), text);
}

function sampleOf(font, text) {
  const path = font.getPath(text, 0, 0, SAMPLE_SIZE);
  const box = path.getBoundingBox();
  const pad = 2;
  const x = Math.floor(box.x1) - pad;
  const y = Math.floor(box.y1) - pad;
  const width = Math.max(1, Math.ceil(box.x2) - x + pad);
  const height = Math.max(1, Math.ceil(box.y2) - y + pad);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="${x} ${y} ${width} ${height}"><path fill="${SAMPLE_COLOUR}" d="${path.toPathData(2)}"/></svg>`;
}

// Every sample of the page: {name, file, text}. The timetable's codes that
// equal a catalogue id in lower case share its sample.
export function previewSources(folder = FONTS) {
  const catalogue = JSON.parse(readFileSync(CATALOG, 'utf8')).fonts.map(({ value, label }) => ({ name: previewName(value), file: join(folder, `${value}.ttf`), text: label }));
  const named = new Set(catalogue.map((source) => source.name));
  const timetable = JSON.parse(readFileSync(TIMETABLE, 'utf8'))
    .fonts.map(({ ma, ten, tep }) => ({ name: previewName(ma), file: join(folder, tep), text: ten }))
    .filter((source) => !named.has(source.name));
  const templates = TEMPLATE_FONTS.map((entry) => ({
    name: previewName(`plyform-${entry.id}`),
    file: entry.file.startsWith('/') ? fontPath(entry) : join(folder, entry.file),
    // The family's name, without the variant words after " · ".
    text: entry.name.split(' · ')[0],
  }));
  return [...catalogue, ...timetable, ...templates];
}

// The licence of each listed font file name, from the font lists.
function listedLicences() {
  const licences = new Map();
  for (const list of FONT_LISTS) {
    if (!existsSync(list)) continue;
    for (const line of readFileSync(list, 'utf8').split(/\r?\n/)) {
      const fields = line.split('\t');
      if (fields.length === 6 && !line.startsWith('#')) licences.set(fields[0], fields[4]);
    }
  }
  return licences;
}

function underOfl(file, licences) {
  if (DEBIAN_OFL.some((folder) => file.startsWith(folder))) return true;
  return licences.get(file.slice(file.lastIndexOf('/') + 1)) === 'OFL-1.1';
}

// The Open Font License with the copyright line of each family (from the
// font's own name table), families in order of first appearance.
function oflLicence(licenceText, fonts) {
  const start = licenceText.search(/^-*\s*\n?SIL OPEN FONT LICENSE/m);
  const body = start >= 0 ? licenceText.slice(start) : licenceText;
  const lines = new Map();
  for (const font of fonts) {
    const family = font.names.preferredFamily?.en ?? font.names.fontFamily?.en ?? '';
    const copyright = (font.names.copyright?.en ?? '').replace(/\s+/g, ' ').trim();
    if (family && !lines.has(family)) lines.set(family, copyright);
  }
  const families = [...lines].map(([family, copyright]) => `${family}: ${copyright || '(không ghi bản quyền trong font)'}`);
  return `Các font của trang, theo SIL Open Font License 1.1\n\n${families.join('\n')}\n\n${body.trimEnd()}\n`;
}

// Every font file of the page: name -> bytes or text. Fonts that are not
// on this machine have no sample (the picker shows their name alone).
export function fontFiles(folder = FONTS) {
  const files = new Map();
  const licences = listedLicences();
  const drawn = [];
  for (const { name, file, text } of previewSources(folder)) {
    if (files.has(name) || !existsSync(file)) continue;
    const font = parse(readFileSync(file));
    files.set(name, sampleOf(font, text));
    if (underOfl(file, licences)) drawn.push(font);
  }
  const defaultFile = join(folder, `${DEFAULT_FONT}.ttf`);
  if (existsSync(defaultFile)) files.set(`fonts/${DEFAULT_FONT}.ttf`, readFileSync(defaultFile));
  files.set('fonts/be-vietnam-pro-bold.typeface.json', readFileSync(TYPEFACE, 'utf8'));
  const licence = LICENCES.find((candidate) => existsSync(candidate));
  if (licence) files.set('fonts/LICENSE-ofl.txt', oflLicence(readFileSync(licence, 'utf8'), drawn));
  return files;
}

const TYPES = { '.svg': 'image/svg+xml', '.ttf': 'font/ttf', '.txt': 'text/plain; charset=utf-8', '.json': 'application/json' };

// Vite plugin: the files in the build output, and under /fonts/ on the
// development server.
export function fontAssets() {
  let files = null;
  const all = () => (files ??= fontFiles());
  return {
    name: 'brelvo-font-assets',
    generateBundle() {
      const made = all();
      if (!made.has(`fonts/${DEFAULT_FONT}.ttf`)) this.warn(`deps/fonts/${DEFAULT_FONT}.ttf is missing; run scripts/setup`);
      const wanted = new Set(previewSources().map((source) => source.name));
      const missing = [...wanted].filter((name) => !made.has(name));
      if (missing.length) this.warn(`${missing.length} font samples are missing (their fonts are not in deps/fonts; run scripts/setup): ${missing.slice(0, 5).join(', ')}`);
      for (const [fileName, source] of made) this.emitFile({ type: 'asset', fileName, source });
    },
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const path = decodeURIComponent((request.url ?? '').split('?')[0]).replace(/^\//, '');
        const source = path.startsWith('fonts/') ? all().get(path) : undefined;
        if (source === undefined) return next();
        response.setHeader('Content-Type', TYPES[path.slice(path.lastIndexOf('.'))] ?? 'application/octet-stream');
        response.end(source);
      });
    },
  };
}
