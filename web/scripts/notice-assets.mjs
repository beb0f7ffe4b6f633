// native-geometry-NOTICES.txt: the licences of every third-party part the
// program ships, each quoted from the licence file its package installed
// (nothing here is copied by hand):
// - the solid-geometry library and the 2-D region library of the builders;
// - the Debian libraries the executables link (native-packages.txt beside
//   this file; scripts/test.d/notices.sh checks it against the built
//   executables), from /usr/share/doc/<package>/copyright;
// - ONNX Runtime and the picture tools' waifu2x models;
// - the npm packages bundled into the page and its workers (read from the
//   page's own module graph), and into the geometry programs and the
//   template runtime (read from esbuild's graph of their entry points);
// - the OpenSCAD web build, the emoji artwork and list, and the fonts.
// The texts that Debian's copyright files name under
// /usr/share/common-licenses/ follow at the end, each once. Equal texts are
// written once, under every part that has them.
import { existsSync, readdirSync, readFileSync, realpathSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, dirname, join, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FONTS as TEMPLATE_FONTS } from '../../geometry/plyform/fonts.js';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const root = join(web, '..');
export const NOTICES = 'native-geometry-NOTICES.txt';
const NATIVE_PACKAGES = join(web, 'scripts/native-packages.txt');
const COMMON_LICENCES = '/usr/share/common-licenses/';
const PROGRAMS = ['maker', 'text', 'timetable', 'kernel', 'plyform'];
const RULE = '='.repeat(72);
const LINE = '-'.repeat(72);

// --- licence files ----------------------------------------------------------

const LICENCE_FILE = /^(licen[sc]e|copying|notice|copyright)([._-].*)?$/i;

function readText(file) {
  return readFileSync(file, 'utf8').replace(/\r\n?/g, '\n').trimEnd() + '\n';
}

// The licence files at the top of an npm package, in name order.
function packageLicenceTexts(folder) {
  return readdirSync(folder)
    .filter((name) => LICENCE_FILE.test(name) && !name.endsWith('.png'))
    .sort()
    .map((name) => readText(join(folder, name)));
}

function packageJson(folder) {
  return JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
}

// The package folder that holds a module file under node_modules, or null.
export function packageFolderOf(file) {
  const parts = file.split(sep);
  const at = parts.lastIndexOf('node_modules');
  if (at < 0 || at + 1 >= parts.length) return null;
  const length = parts[at + 1].startsWith('@') ? 2 : 1;
  return parts.slice(0, at + 1 + length).join(sep);
}

// A part from an npm package: its name, version and licence files; a
// package without any gives its declared licence and, where Debian keeps
// that licence's text, the text.
function npmPart(folder, use) {
  const info = packageJson(folder);
  const texts = packageLicenceTexts(folder);
  if (texts.length === 0) {
    const declared = typeof info.license === 'string' ? info.license : '(không ghi)';
    texts.push(`Gói npm không kèm tệp giấy phép; giấy phép khai trong package.json: ${declared}.\n`);
    if (existsSync(COMMON_LICENCES + declared)) texts.push(readText(COMMON_LICENCES + declared));
  }
  return { title: `${info.name} ${info.version} (npm)`, use, texts };
}

function debianVersion(pkg) {
  const status = readFileSync('/var/lib/dpkg/status', 'utf8');
  const block = status.split('\n\n').find((b) => b.startsWith(`Package: ${pkg}\n`) && /^Status: .* installed$/m.test(b));
  return block?.match(/^Version: (.*)$/m)?.[1] ?? null;
}

function debianPart(pkg, use) {
  const file = `/usr/share/doc/${pkg}/copyright`;
  const version = debianVersion(pkg);
  if (!version || !existsSync(file)) throw new Error(`the Debian package ${pkg} is not installed (run scripts/setup)`);
  return { title: `${pkg} ${version} (Debian)`, use, texts: [readText(file)] };
}

// `package<TAB>use` lines of the Debian list.
export function nativePackages() {
  return readFileSync(NATIVE_PACKAGES, 'utf8')
    .split('\n')
    .filter((line) => line.trim() && !line.startsWith('#'))
    .map((line) => {
      const [name, use] = line.split('\t');
      return { name, use };
    });
}

// --- what the programs bundle ---------------------------------------------

// The npm package folders of the geometry programs' bundles (the modules
// esbuild would take in); names the programs' own build scripts resolve to
// generated files stay outside.
async function programPackages() {
  const require = createRequire(join(root, 'geometry/package.json'));
  const { build } = require('esbuild');
  const outside = {
    name: 'outside-modules',
    setup(b) {
      b.onResolve({ filter: /^[^./]/ }, async (args) => {
        if (args.pluginData === 'outside-check') return undefined;
        const found = await b.resolve(args.path, { kind: args.kind, resolveDir: args.resolveDir, pluginData: 'outside-check' });
        return found.errors.length ? { path: args.path, external: true } : undefined;
      });
    },
  };
  const folders = new Set();
  for (const program of PROGRAMS) {
    const result = await build({
      entryPoints: [join(root, 'geometry', program, 'program.js')],
      bundle: true,
      write: false,
      metafile: true,
      absWorkingDir: root,
      format: 'esm',
      platform: 'browser',
      loader: { '.wasm': 'binary' },
      external: ['fs', 'path', 'node:*'],
      plugins: [outside],
      logLevel: 'silent',
    });
    for (const input of Object.keys(result.metafile.inputs)) {
      const folder = packageFolderOf(join(root, input));
      if (folder) folders.add(realpathSync(folder));
    }
  }
  return folders;
}

// --- the document -------------------------------------------------------------

function section(title, parts) {
  // Parts with equal texts share one copy, listed together.
  const groups = [];
  for (const part of parts) {
    const key = part.texts.join('\n');
    const group = groups.find((g) => g.key === key);
    if (group) group.parts.push(part);
    else groups.push({ key, parts: [part] });
  }
  const body = groups.map(({ key, parts: shared }) => {
    const heads = shared.map((p) => `${p.title}${p.use ? `: ${p.use}` : ''}`).join('\n');
    return `${LINE}\n${heads}\n${LINE}\n\n${key}`;
  });
  return `${RULE}\n${title}\n${RULE}\n\n${body.join('\n')}`;
}

function commonLicences(text) {
  const named = new Set();
  for (const match of text.matchAll(/\/usr\/share\/common-licenses\/([A-Za-z0-9.+-]*[A-Za-z0-9+])/g)) named.add(match[1]);
  return [...named].sort().filter((name) => existsSync(COMMON_LICENCES + name));
}

// Where a font licence's standard text begins (after the family's own
// copyright lines).
const LICENCE_BODIES = [/^-+\n(?=SIL OPEN FONT LICENSE)/m, /^SIL OPEN FONT LICENSE/m, /^\s*Apache License\s*\n\s*Version 2\.0/m];

function splitLicence(text) {
  for (const head of LICENCE_BODIES) {
    const at = text.search(head);
    if (at >= 0) return { own: text.slice(0, at).trim(), body: text.slice(at).replace(/^\n+/, '') };
  }
  return { own: text.trim(), body: '' };
}

const sameWords = (a, b) => a.replace(/\s+/g, ' ').trim() === b.replace(/\s+/g, ' ').trim();

// The font parts with their own copyright lines, then each standard text
// once, naming the fonts it covers.
function withSharedBodies(parts) {
  const bodies = [];
  const listed = parts.map((part) => {
    const { own, body } = splitLicence(part.texts[0]);
    if (!body) return part;
    let shared = bodies.find((b) => sameWords(b.text, body));
    if (!shared) bodies.push((shared = { text: body, members: [], number: bodies.length + 1 }));
    shared.members.push(part.title.split(':')[0]);
    return { ...part, texts: [`${own ? `${own}\n\n` : ''}(Văn bản giấy phép: mục ${8}.${shared.number} ở cuối mục này.)\n`] };
  });
  const texts = bodies.map((b) => ({ title: `${8}.${b.number}. Văn bản giấy phép chung của ${b.members.length} font: ${b.members.join(', ')}`, use: '', texts: [b.text] }));
  return [...listed, ...texts];
}

function fontParts() {
  const parts = [];
  const licences = join(root, 'deps/fonts/licenses');
  const debian = new Map();
  const members = new Set();
  const lists = ['fonts-characters.tsv', 'template-fonts.tsv'].map((name) => join(root, 'tools/font_pack', name));
  for (const list of lists) {
    for (const line of readFileSync(list, 'utf8').split('\n')) {
      const [member, pkg, version, , licence] = line.split('\t');
      if (!licence || line.startsWith('#') || members.has(member)) continue;
      members.add(member);
      const file = join(licences, `${member}.txt`);
      const texts = existsSync(file) ? [readText(file)] : [`Chưa có tệp giấy phép của ${member} (chạy scripts/setup).\n`];
      parts.push({ title: `${member}: ${pkg} ${version} (npm, ${licence})`, use: '', texts });
    }
  }
  for (const entry of TEMPLATE_FONTS) {
    if (!entry.file.startsWith('/')) continue;
    const pkg = entry.file.includes('/dejavu/') ? 'fonts-dejavu-core' : entry.file.includes('Mono') ? 'fonts-noto-mono' : 'fonts-noto-core';
    debian.set(pkg, [...(debian.get(pkg) ?? []), basename(entry.file)]);
  }
  const shared = withSharedBodies(parts);
  for (const [pkg, files] of debian) shared.push(debianPart(pkg, files.join(', ')));
  return shared;
}

function emojiParts() {
  const set = (name) => {
    const folder = join(web, 'node_modules/@iconify-json', name);
    const { name: title, author, license } = JSON.parse(readFileSync(join(folder, 'info.json'), 'utf8'));
    const part = npmPart(folder, `${title}, hình của ${author?.name ?? ''} (${author?.url ?? ''})`);
    part.texts = [`${title}: ${license?.title ?? ''} (${license?.spdx ?? ''}), ${license?.url ?? ''}\n`];
    if (license?.spdx && existsSync(COMMON_LICENCES + license.spdx)) part.texts.push(readText(COMMON_LICENCES + license.spdx));
    return part;
  };
  return [set('twemoji'), set('noto'), npmPart(join(web, 'node_modules/emojibase-data'), 'tên và nhóm tiếng Việt của danh sách emoji')];
}

function onnxParts() {
  const copyright = join(root, 'deps/onnxruntime/copyright');
  const texts = existsSync(copyright)
    ? [readText(copyright)]
    : ['Chưa có tệp giấy phép của ONNX Runtime (chạy scripts/setup).\n'];
  const waifu2x = join(root, 'tools/waifu2x_models/node_modules/waifu2x');
  const models = { title: 'Mô hình waifu2x (models/waifu2x-*.onnx)', use: 'phóng to ảnh 2 lần của công cụ ảnh', texts: [readText(join(root, 'tools/waifu2x_models/waifu2x-notice.txt'))] };
  if (existsSync(join(waifu2x, 'license.txt'))) models.texts.push(readText(join(waifu2x, 'license.txt')));
  return [
    {
      title: 'ONNX Runtime 1.30.0 (runtime/libonnxruntime.so.1, từ gói npm onnxruntime-node)',
      use: 'chạy mô hình của công cụ ảnh; gói npm không kèm tệp giấy phép, văn bản là tệp copyright của Debian cho cùng thư viện (libonnxruntime-dev)',
      texts,
    },
    models,
  ];
}

function openscadPart() {
  const part = debianPart('openscad', '');
  part.title = 'OpenSCAD, bản web của gói npm openscad-playground 2.4.0';
  part.use = 'chạy mẫu SCAD trong trang; gói npm không kèm tệp giấy phép (khai GPL-2.0-or-later), văn bản là tệp copyright của OpenSCAD trong Debian';
  return part;
}

// The whole text. `pageFolders`: the npm package folders of the page's
// bundle and workers.
export async function noticesText(pageFolders) {
  const geometry = join(root, 'geometry/node_modules');
  const solid = [
    npmPart(join(geometry, 'manifold-3d'), 'khối 3D của bộ dựng ký tự, charm và các chương trình dựng mô hình'),
    debianPart('libpolyclipping22', 'vùng 2D (Clipper) của các bộ dựng trong chương trình'),
  ];
  const natives = nativePackages()
    .filter(({ name }) => name !== 'libpolyclipping22')
    .map(({ name, use }) => debianPart(name, use));
  const programFolders = await programPackages();
  const manifold = realpathSync(join(geometry, 'manifold-3d'));
  const programs = [...programFolders].filter((f) => f !== manifold).sort().map((f) => npmPart(f, ''));
  const page = [...pageFolders].sort().map((f) => npmPart(f, ''));
  const sections = [
    section('1. Thư viện hình học của các bộ dựng', solid),
    section('2. Thư viện Debian mà chương trình liên kết', natives),
    section('3. ONNX Runtime và mô hình của công cụ ảnh', onnxParts()),
    section('4. Gói JavaScript trong các chương trình dựng mô hình và bộ dựng mẫu tham số', programs),
    section('5. Gói JavaScript trong trang và các worker của trang', page),
    section('6. OpenSCAD', [openscadPart()]),
    section('7. Hình emoji và danh sách emoji', emojiParts()),
    section('8. Font', fontParts()),
  ];
  const text = sections.join('\n\n');
  const common = commonLicences(text).map((name) => ({ title: COMMON_LICENCES + name, use: '', texts: [readText(COMMON_LICENCES + name)] }));
  const head = [
    'Brelvo: giấy phép của các thành phần bên thứ ba',
    '',
    'Tệp này trích nguyên văn tệp giấy phép của từng thành phần mà chương trình mang theo:',
    'thư viện, chương trình JavaScript, mô hình, font và hình. Văn bản giống nhau chỉ ghi một lần,',
    'dưới tên mọi thành phần dùng nó. Các giấy phép chung mà tệp của Debian nhắc tới nằm ở mục cuối.',
  ].join('\n');
  return `${head}\n\n${text}\n\n${section('9. Giấy phép chung (/usr/share/common-licenses)', common)}`;
}

// Vite plugin: the npm packages of every chunk of the page and of its
// workers (built by plugin instances of their own, before the page's
// chunks are written), then the notices as a file of the build.
export function noticeAssets() {
  const folders = new Set();
  const collect = {
    name: 'brelvo-notice-modules',
    generateBundle(_, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== 'chunk') continue;
        for (const id of chunk.moduleIds ?? Object.keys(chunk.modules)) {
          const folder = packageFolderOf(id.replace(/^\0/, '').split('?')[0]);
          if (folder && existsSync(join(folder, 'package.json'))) folders.add(realpathSync(folder));
        }
      }
    },
  };
  return {
    worker: collect,
    page: {
      ...collect,
      name: 'brelvo-notice-assets',
      async generateBundle(options, bundle) {
        collect.generateBundle.call(this, options, bundle);
        this.emitFile({ type: 'asset', fileName: NOTICES, source: await noticesText(folders) });
      },
    },
  };
}
