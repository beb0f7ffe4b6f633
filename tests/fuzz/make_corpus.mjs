// Writes the seed corpora of the native fuzz programs (tests/fuzz/corpus/)
// from real material: small icons of the system's icon theme (decoded with
// the geometry programs' image library), the program's own catalogues and
// the storage and service fixtures. Run from the repository root after
// scripts/setup:  node tests/fuzz/make_corpus.mjs
// The template packs in corpus/template_pack were copied from the output of
// tools/template_packs/make-packs.mjs. The release-package seed is a real
// tar.gz made with tar; the signature
// seeds were signed with minisign under the throw-away key that
// fuzz_update_feed.cpp holds.
import { execFileSync } from 'node:child_process';
import { chmodSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { gzipSync } from 'node:zlib';
import { join } from 'node:path';

const require = createRequire(join(process.cwd(), 'geometry', 'package.json'));
const sharp = require('sharp');
const root = join(process.cwd(), 'tests', 'fuzz');

function seed(target, name, content) {
  const folder = join(root, 'corpus', target);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, name), content);
}
// A seed whose first byte picks the fuzz program's road.
function roadSeed(target, name, road, content) {
  seed(target, name, Buffer.concat([Buffer.from([road]), Buffer.from(content)]));
}
const json = (value) => JSON.stringify(value);

async function picture(path) {
  const { data, info } = await sharp(path).ensureAlpha().raw().toBuffer({ resolveWithObject: true });
  return { width: info.width, height: info.height, rgba: data.toString('base64') };
}

const icons = {
  calculator: await picture('/usr/share/icons/Adwaita/24x24/legacy/accessories-calculator.png'),
  home: await picture('/usr/share/icons/Adwaita/24x24/legacy/accessories-dictionary.png'),
  folder: await picture('/usr/share/icons/Adwaita/24x24/legacy/accessories-text-editor.png'),
};
const tinyFont = readFileSync('tests/fonts/fixtures/tiny.ttf').toString('base64');

// ---- maker requests -------------------------------------------------------
const edits = [
  { cmd: 'paint', x: 4, y: 5, ci: 1 },
  { cmd: 'brush', pts: [1, 1, 8, 9, 12, 3], wpx: 2, ci: 0 },
  { cmd: 'erase', x: 2, y: 2 },
  { cmd: 'patch', x: 6, y: 6, ci: 0 },
  { cmd: 'cutline', pts: [0, 8, 15, 8], wpx: 1 },
  { cmd: 'frame', box: [1, 1, 14, 14], shape: 'rect', mode: 'add' },
  { cmd: 'undo' },
  { cmd: 'patchall', ci: 1 },
  ['paint', 3, 3, 0, null, null, null, null, null, null, null],
];
const requests = {
  keychain: { mode: 'keychain', values: {}, image: icons.calculator, edits: [] },
  'keychain-edits': { mode: 'keychain', values: { k: 3, outline: 'silhouette' }, image: icons.calculator, edits },
  dia: { mode: 'dia', values: { k: 3 }, image: icons.folder, edits: [] },
  lego: { mode: 'lego', values: {}, image: icons.home, edits: [edits[0]] },
  charm: { mode: 'charm', values: { k: 5 }, image: icons.home, edits: [] },
  strap: { mode: 'strap', values: {}, image: icons.folder, edits: [] },
  'keychain-text': {
    mode: 'keychain',
    values: {},
    image: icons.calculator,
    edits: [],
    text: { on: true, chu: 'AB', font: 'tiny' },
    layers: null,
  },
};
for (const [name, request] of Object.entries(requests)) {
  seed('json_records', `maker-${name}.json`, json(request));
  const call = { request, knownPreview: null };
  roadSeed('maker_api', `picture-${name}.json`, 1, json(call));
  roadSeed('maker_api', `build-${name}.json`, 2, json(call));
  roadSeed('maker_api', `model-${name}.json`, 3, json(call));
}
roadSeed('maker_api', 'snapshot-edits.json', 0, json({ request: requests['keychain-edits'] }));
roadSeed('maker_api', 'model-text.json', 3,
  json({ request: requests['keychain-text'], fonts: [{ name: 'tiny', bytes: tinyFont }] }));
roadSeed('maker_api', 'font-outlines.json', 4, json({ font: tinyFont }));

writeFileSync(join(root, 'data', 'edit_picture.json'), json(requests.keychain) + '\n');
seed('edit_records', 'every-command.json', json(edits));
seed('edit_records', 'array-forms.json', json([['brush', null, null, 1, null, null, [0, 0, 15, 15], 3, null, null, null]]));
seed('edit_records', 'frame-round.json', json([{ cmd: 'frame', box: [0, 0, 15, 15], shape: 'round', mode: 'cut' }, { cmd: 'undo' }, { cmd: 'undo' }]));
seed('edit_records', 'cut.json', json([{ cmd: 'brush', pts: [2, 2, 12, 12], wpx: 1, ci: 1, cut: 1 }, { cmd: 'paint', x: 0, y: 0, ci: 0, rad: 3 }]));

// ---- product requests -----------------------------------------------------
const timetable = JSON.parse(readFileSync('src/timetable/timetable_catalog.json', 'utf8'));
const text = JSON.parse(readFileSync('src/native_text/text_catalog.json', 'utf8'));
const connection = { url: 'http://127.0.0.1:4318', token: 'a'.repeat(64) };
seed('json_records', 'connection.json', json(connection));
seed('json_records', 'connection-array.json', json([connection.url, connection.token]));
seed('json_records', 'text-request.json', json({ parameters: text.defaults, revision: 3 }));
const board = { settings: timetable.defaults, machine: 'bambu' };
seed('json_records', 'timetable-request.json', json(board));
seed('timetable_request', 'default-bambu.json', json(board));
seed('timetable_request', 'default-u1.json', json({ ...board, machine: 'u1' }));
const sticker = { parts: [{ name: 'sao', color: '#ffcc00', triangles: [0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0] }] };
seed('timetable_request', 'stickers.json', json({ ...board, stickers: { meshes: { sao: sticker }, placements: [{ ma: 'sao', x: 10, y: 10, size: 12 }] } }));
const characterRequest = {
  text: 'Minh', font: 'tiny', fontData: tinyFont, size: 12, mode: 'noi', height: 1, bed: 2, gap: 0.2,
  baseColor: '#ffffff', textColor: '#000000',
  charm: { dang: 'om', le: 1.6, han: 0.8, R: 0, boGoc: 2, day: 8, cao: 0.8, upMat: false, lo: { d: 4, hinh: 'tron' } },
};
seed('json_records', 'character-request.json', json(characterRequest));
roadSeed('character_request', 'request-custom-font.json', 0, json(characterRequest));
roadSeed('character_request', 'request-pack-font.json', 0, json({ ...characterRequest, fontData: '', font: 'BeVietnamProBold' }));
const square = (x, y, s) => [[x, y], [x + s, y], [x + s, y + s], [x, y + s]];
const keycapInput = {
  parameters: { mode: 'noi', height: 1, bed: 2, gap: 0.2, baseColor: '#ffffff', textColor: '#112233' },
  glyphs: [
    { name: 'O', regions: [{ outer: square(0, 0, 8), holes: [square(2, 2, 4).reverse()] }] },
    { name: 'I', regions: [{ outer: square(0, 0, 2), holes: [] }, { outer: square(3, 0, 2), holes: [] }] },
  ],
};
seed('json_records', 'keycap-input.json', json(keycapInput));
roadSeed('character_request', 'keycap-input.json', 1, json(keycapInput));
roadSeed('character_request', 'keycap-inlaid.json', 1, json({ ...keycapInput, parameters: { ...keycapInput.parameters, mode: 'kham' } }));
const part = { name: 'Đế', color: '#ffaa00', triangles: [0, 0, 0, 1, 0, 0, 0, 1, 0], role: 'base' };
seed('json_records', 'output.json', json({ parts: [part], measurements: { rong: 1, cao: 1, day: 1 }, warnings: ['x'] }));
seed('json_records', 'host-result.json', json({ palette: null, preview: { width: 1, height: 1, rgba: 'AAAAAA==' }, parts: [part], measurements: { rong: 1, cao: 1, day: 1 }, warnings: [] }));
roadSeed('preview_container', 'parts-reply.json', 2, json({ parts: [part], measurements: { rong: 1, cao: 1, day: 1 }, warnings: [], objects: [] }));

// ---- project and design documents -----------------------------------------
const project = {
  schemaVersion: 1, id: '123e4567-e89b-12d3-a456-426614174000', revision: 4, updatedAt: '2025-03-01T08:30:00Z',
  unit: 'mm', product: 'text-keychain', name: 'Móc khóa',
  parameters: { text: 'Minh Anh', widthMm: 60, baseThicknessMm: 3.0, textHeightMm: 1.5, fontId: 'be-vietnam-pro-bold', baseColor: '#FFaa00', textColor: '#000000' },
};
const design = {
  kind: 'maker', id: '123e4567-e89b-12d3-a456-426614174000', revision: 2, name: 'Móc khóa mèo', updatedAt: '2025-03-01T08:30:00+07:00',
  document: { id: '123e4567-e89b-12d3-a456-426614174000', revision: 2, schemaVersion: 1, mode: 'keychain' },
};
roadSeed('project_documents', 'project.json', 0, json(project));
roadSeed('project_documents', 'project-file.json', 0, JSON.stringify(project, null, 2));
roadSeed('project_documents', 'design.json', 1, json(design));
roadSeed('project_documents', 'journal-snapshot.json', 2, JSON.stringify(project, null, 2));
roadSeed('project_documents', 'journal-newer.json', 2, JSON.stringify({ ...project, revision: 9, updatedAt: '2026-01-01T00:00:00Z' }, null, 2));
roadSeed('project_documents', 'design-file.json', 3, json(design));

// ---- the service's HTTP requests ------------------------------------------
const auth = `Authorization: Bearer ${'a'.repeat(64)}\r\n`;
const host = 'Host: 127.0.0.1:4318\r\n';
function http(method, path, headers, body = '') {
  const length = body ? `Content-Length: ${Buffer.byteLength(body)}\r\n` : '';
  return `${method} ${path} HTTP/1.1\r\n${headers}${length}\r\n${body}`;
}
const job = { schemaVersion: 1, projectId: project.id, revision: 3, operation: 'maker', parameters: requests.keychain, idempotencyKey: '00000000-0000-4000-8000-000000000001' };
seed('service_http', 'catalog.http', http('GET', '/v1/catalog', host + auth));
seed('service_http', 'no-token.http', http('GET', '/v1/catalog', host));
seed('service_http', 'other-host.http', http('GET', '/v1/catalog', 'Host: evil.example:4318\r\n' + auth));
seed('service_http', 'submit-maker.http', http('POST', '/v1/jobs', host + auth + 'Content-Type: application/json\r\n', json(job)));
seed('service_http', 'submit-timetable.http', http('POST', '/v1/jobs', host + auth, json({ ...job, operation: 'timetable', parameters: board })));
seed('service_http', 'submit-keycap.http', http('POST', '/v1/jobs', host + auth, json({ ...job, operation: 'keycap', parameters: characterRequest })));
seed('service_http', 'submit-text.http', http('POST', '/v1/jobs', host + auth, json({ ...job, operation: 'text-keychain', parameters: text.defaults })));
seed('service_http', 'submit-picture.http', http('POST', '/v1/jobs', host + auth, json({ ...job, operation: 'image-assist', parameters: { action: 'upscale', image: icons.calculator, points: [] } })));
seed('service_http', 'job-routes.http',
  http('GET', `/v1/jobs/${project.id}`, host + auth) + http('POST', `/v1/jobs/${project.id}/cancel`, host + auth, '{}') +
  http('GET', `/v1/jobs/${project.id}/mesh`, host + auth) + http('GET', `/v1/jobs/${project.id}/artifact?format=3mf`, host + auth));
seed('service_http', 'templates.http',
  http('GET', '/template-libraries/experience.json', host) + http('GET', '/template-libraries/index.json', 'Host: localhost:4318\r\n') +
  http('GET', '/template-libraries/packs/a.json', host) + http('GET', '/template-libraries/link.json', host) +
  http('GET', '/template-libraries/up/secret.json', host) + http('GET', '/template-runtime/plyform/program.js', 'Host: [::1]:4318\r\n') +
  http('GET', '/template-runtime/plyform/link.js', host));
seed('service_http', 'preflight.http', http('OPTIONS', '/v1/jobs', host + 'Origin: app://brelvo\r\nAccess-Control-Request-Method: POST\r\n'));
seed('service_http', 'chunked.http', `POST /v1/jobs HTTP/1.1\r\n${host}${auth}Transfer-Encoding: chunked\r\n\r\n5\r\n{"a":\r\n2\r\n1}\r\n0\r\n\r\n`);
seed('service_http', 'encoded-path.http', http('GET', '/template-libraries/%2e%2e/secret.json', host) + http('GET', '/v1/jobs/%00/mesh?format=stl&format=3mf', host + auth));

const urls = JSON.parse(readFileSync('tests/service_address/service_urls.json', 'utf8'));
urls.slice(0, 40).forEach((entry, i) => seed('service_address', `url-${String(i).padStart(2, '0')}.txt`, entry.input));
seed('service_address', 'with-token.txt', `https://service.example/v1\0${'t'.repeat(30)}`);

// ---- the updater ------------------------------------------------------------
const signature = readFileSync('tests/fuzz/data/message.bin.minisig', 'utf8');
const legacy = readFileSync('tests/fuzz/data/legacy.minisig', 'utf8');
const manifest = { version: 'v1.2.3', notes: 'Bản sửa lỗi', pub_date: '2025-03-01T08:30:00Z', platforms: { 'linux-x86_64': { url: 'https://kestrum.studio/brelvo-1.2.3.tar.gz', signature: Buffer.from(signature).toString('base64') } } };
roadSeed('update_feed', 'manifest.json', 0, json(manifest));
roadSeed('update_feed', 'manifest-prerelease.json', 0, json({ ...manifest, version: '2.0.0-rc.1+build.5' }));
roadSeed('update_feed', 'public-key.txt', 1, readFileSync('tests/fuzz/data/fuzz.pub', 'utf8'));
roadSeed('update_feed', 'signature.txt', 2, signature);
roadSeed('update_feed', 'signature-base64.txt', 2, Buffer.from(signature).toString('base64'));
roadSeed('update_feed', 'signature-legacy.txt', 2, legacy);
roadSeed('update_feed', 'version.txt', 3, '1.2.3-beta.2+exp.sha.5114f85');

const work = mkdtempSync(join(tmpdir(), 'brelvo-corpus-'));
mkdirSync(join(work, 'program', 'runtime'), { recursive: true });
writeFileSync(join(work, 'program', 'brelvo'), '#!/bin/sh\necho brelvo\n');
chmodSync(join(work, 'program', 'brelvo'), 0o755);
writeFileSync(join(work, 'program', 'brelvo-release'), '1.2.3\n');
writeFileSync(join(work, 'program', 'runtime', 'README'), 'runtime\n');
// Made the same on every run: fixed times, owners and order, and gzip
// without a time of its own.
const tarOf = (...members) =>
  gzipSync(execFileSync('tar', ['cf', '-', '--mtime=@0', '--sort=name', '--owner=0', '--group=0', '--numeric-owner', '-C', join(work, 'program'), ...members]));
seed('update_package', 'package.tar.gz', tarOf('.'));
seed('update_package', 'missing-program.tar.gz', tarOf('runtime'));
// The same packages uncompressed, which the reader takes as well: their
// mutations reach the entries themselves instead of breaking the gzip
// stream. With them, entries that must never be followed: a link out of
// the program folder, a hard link, and a name that climbs out of it.
const plainTar = (...args) =>
  execFileSync('tar', ['cf', '-', '--mtime=@0', '--sort=name', '--owner=0', '--group=0', '--numeric-owner', '-C', join(work, 'program'), ...args]);
seed('update_package', 'package.tar', plainTar('.'));
symlinkSync('../../outside', join(work, 'program', 'runtime', 'link'));
linkSync(join(work, 'program', 'brelvo-release'), join(work, 'program', 'runtime', 'release-again'));
seed('update_package', 'links-and-climbing.tar',
  plainTar('--absolute-names', '--transform', 's,^\\./runtime/README$,../README,', '.'));
rmSync(work, { recursive: true, force: true });

// ---- fonts ------------------------------------------------------------------
// The font reader's fixtures (every outline and character-map kind, a
// collection) and two small fonts of the system's Noto set; the font
// packs as the pack writer lays them out (a JSON table with its members
// in key order), holding those fonts. A pack seed's first byte picks the
// member name the fuzz program asks for.
const fixtureFonts = ['tiny.ttf', 'tiny-cff.otf', 'tiny-cff2.otf', 'tiny-cid.otf', 'tiny-cid-fdselect0.otf', 'collection.ttc',
  'cmap-formats.ttf', 'cmap-12-first.ttf', 'cmap-mac.ttf', 'names-odd.ttf', 'names-typographic.ttf', 'os2-v1.ttf'];
for (const name of fixtureFonts) seed('font_file', name, readFileSync(join('tests', 'fonts', 'fixtures', name)));
const notoFonts = ['NotoSansLycian-Regular.ttf', 'NotoSansOgham-Regular.ttf'];
for (const name of notoFonts) seed('font_file', name, readFileSync(join('/usr/share/fonts/truetype/noto', name)));
function fontPack(members) {
  let offset = 0;
  const table = members.map(([name, bytes]) => {
    const entry = { length: bytes.length, name, offset };
    offset += bytes.length;
    return entry;
  });
  const text = Buffer.from(JSON.stringify(table));
  const length = Buffer.alloc(4);
  length.writeUInt32LE(text.length);
  return Buffer.concat([Buffer.from('KVTFONT1'), length, text, ...members.map(([, bytes]) => bytes)]);
}
const fixtureFont = (name) => readFileSync(join('tests', 'fonts', 'fixtures', name));
const threeFonts = fontPack([['a.ttf', fixtureFont('tiny.ttf')], ['b.otf', fixtureFont('tiny-cff.otf')],
  ['Lycian.TTF', readFileSync('/usr/share/fonts/truetype/noto/NotoSansLycian-Regular.ttf')]]);
roadSeed('font_pack', 'three-fonts-first.kvtpack', 0, threeFonts);
roadSeed('font_pack', 'three-fonts-second.kvtpack', 1, threeFonts);
roadSeed('font_pack', 'three-fonts-by-case.kvtpack', 2, threeFonts);
roadSeed('font_pack', 'three-fonts-missing.kvtpack', 3, threeFonts);
roadSeed('font_pack', 'one-font.kvtpack', 0, fontPack([['a.ttf', fixtureFont('collection.ttc')]]));

// ---- dictionaries -----------------------------------------------------------
// The keywords of each format: JSON's own tokens, the member names and
// texts the readers compare against, taken from the catalogues.
// Words are texts (written as UTF-8) or Buffers (raw bytes, for binary
// formats).
function dictionary(name, words) {
  const folder = join(root, 'dict');
  mkdirSync(folder, { recursive: true });
  const entries = new Map();
  for (const word of words) {
    const bytes = Buffer.isBuffer(word) ? word : Buffer.from(String(word));
    if (bytes.length > 0 && bytes.length < 64) entries.set(bytes.toString('latin1'), bytes);
  }
  const line = (bytes) => '"' + [...bytes].map((b) => (b < 0x20 || b > 0x7e || b === 0x22 || b === 0x5c ? '\\x' + b.toString(16).padStart(2, '0') : String.fromCharCode(b))).join('') + '"';
  writeFileSync(join(folder, `${name}.dict`), [...entries.values()].map(line).join('\n') + '\n');
}
// Raw bytes written in hexadecimal.
const hex = (digits) => Buffer.from(digits, 'hex');
const jsonTokens = ['{', '}', '[', ']', ':', ',', '"', 'true', 'false', 'null', '-0', '1e308', '0.5', '\\u0000', '\\ud800', '"\\"', '{"', '":'];
const keysOf = (value, out = []) => {
  if (Array.isArray(value)) value.forEach((v) => keysOf(v, out));
  else if (value && typeof value === 'object') for (const [k, v] of Object.entries(value)) { out.push(k); keysOf(v, out); }
  else if (typeof value === 'string' && value.length < 24) out.push(value);
  return out;
};
const makerFields = JSON.parse(readFileSync('src/maker/maker_fields.json', 'utf8'));
const makerWords = [
  ...Object.keys(makerFields.V), ...Object.keys(makerFields.MODENAME),
  'mode', 'values', 'image', 'width', 'height', 'rgba', 'edits', 'layers', 'mesh', 'text', 'assembly', 'machine',
  'request', 'knownPreview', 'fonts', 'name', 'bytes', 'font',
  'cmd', 'x', 'y', 'ci', 'cut', 'rad', 'pts', 'wpx', 'box', 'shape',
  'paint', 'patch', 'brush', 'erase', 'frame', 'cutline', 'undo', 'patchall', 'rect', 'round', 'add',
];
const recordWords = [...makerWords, 'url', 'token', 'parameters', 'revision', 'settings', 'stickers', 'bambu', 'u1',
  ...keysOf(characterRequest), ...keysOf(keycapInput), 'parts', 'color', 'triangles', 'role', 'measurements', 'rong', 'cao', 'day',
  'warnings', 'palette', 'preview', 'check', 'glyphs', 'regions', 'outer', 'holes', 'noi', 'kham', 'giot', 'vuong', 'doc', 'ngang'];
dictionary('json_records', [...jsonTokens, ...recordWords]);
dictionary('maker_api', [...jsonTokens, ...makerWords, 'snapshot', 'picture', 'build', 'model']);
dictionary('edit_records', [...jsonTokens, ...makerWords.slice(-22)]);
dictionary('timetable_request', [...jsonTokens, ...keysOf(timetable.defaults), ...Object.keys(timetable.enums), ...Object.values(timetable.enums).flat(),
  ...timetable.fonts.map((f) => f.ma), 'settings', 'machine', 'stickers', 'meshes', 'placements', 'ma', 'size', 'bambu', 'u1', '#ffffff']);
dictionary('character_request', [...jsonTokens, ...recordWords.filter((w) => !makerWords.includes(w)), 'charm', 'keycap']);
dictionary('project_documents', [...jsonTokens, ...keysOf(project), ...keysOf(design), 'text', 'manufacturing', 'maker', 'kvtproj',
  '2025-03-01T08:30:00Z', '+07:00', 'Z', '123e4567-e89b-12d3-a456-426614174000']);
dictionary('service_http', ['GET ', 'POST ', 'OPTIONS ', 'PUT ', 'HEAD ', ' HTTP/1.1\r\n', ' HTTP/1.0\r\n', '\r\n', ': ', 'Host: ', '127.0.0.1:4318', 'localhost:4318', '[::1]:4318',
  'Authorization: Bearer ', 'a'.repeat(64), 'Content-Length: ', 'Transfer-Encoding: chunked', 'Connection: close', 'Connection: keep-alive', 'Expect: 100-continue',
  'Content-Type: multipart/form-data; boundary=x', '/v1/', 'catalog', 'jobs', 'cancel', 'mesh', 'artifact', '?format=', 'stl', '3mf', 'svg',
  '/template-libraries/', '/template-runtime/', 'experience.json', 'index.json', 'link.json', 'plyform/', '..', '%2e', '%00', '%2F',
  ...jsonTokens, 'schemaVersion', 'projectId', 'operation', 'idempotencyKey', 'previewOnly', 'maker', 'timetable', 'keycap', 'charm', 'text-keychain', 'image-assist', 'action', 'points', 'upscale',
  '00000000-0000-4000-8000-000000000001']);
dictionary('service_address', ['http://', 'https://', 'localhost', '127.0.0.1', '[::1]', '0x7f.1', '2130706433', '@', ':', '/', '?', '#', '%', '%2e', '%00', 'xn--', '[', ']', '::', '\\', '\0', 'file:', 'ws://', ':4318', ':0', ':65535', ':65536']);
dictionary('update_feed', [...jsonTokens, 'version', 'notes', 'pub_date', 'platforms', 'linux-x86_64', 'url', 'signature', 'https://', 'v', '-rc.1', '+build',
  'untrusted comment: ', 'trusted comment: ', 'version:', '\t', '\n', 'RWQ', 'RUQ', 'Ed', 'ED', 'timestamp:', 'file:']);
dictionary('preview_container', [...jsonTokens, 'KVTM', 'KVTT', 'parts', 'triangleCounts', 'name', 'color', 'role', 'triangles', 'measurements', 'warnings', 'objects', 'palette', 'preview']);
// The font file's: the table tags and the versions, format numbers,
// platform and encoding pairs, limits of its 16-bit fields and the CFF
// operators the reader compares against.
dictionary('font_file', ['OTTO', 'true', 'ttcf', 'cmap', 'glyf', 'loca', 'head', 'hhea', 'hmtx', 'maxp', 'name', 'OS/2', 'post', 'CFF ', 'CFF2', 'vmtx',
  ...['00010000', '00020000', '0004', '0006', '000c', '000e', '0000', 'ffff', '7fff', '8000', '00030001', '0003000a', '00000001', '5f0f3cf5',
    '0c1e', '0c24', '0c25', '1c', '1d', '1e', '0e', '0a', '0b', '13', '14', '15', '04', '05', '06', '07', '08', '1f', 'ff'].map(hex)]);
dictionary('font_pack', ['KVTFONT1', '[{', '}]', '},{', '"length":', '"name":', '"offset":', '"a.ttf"', '"b.otf"', '"A.TTF"', '"c.ttf"', '""', '0', '-1', '1e3',
  '4294967295', '18446744073709551616', '\\u0000', '\\u0041', '.TTF', '.otf', 'ẞ', 'İ']);
dictionary('update_package', ['ustar', 'ustar  \0', hex('1f8b08'), 'brelvo', 'brelvo-release', './', '../', 'runtime/', 'PaxHeader', 'path=', 'linkpath=', 'size=', 'GNU.sparse']);

// ---- the JavaScript readers' seeds beside the native ones -------------------
// 3MF projects as our own writer makes them for both printers (the
// OpenSCAD export and the icon and mesh files were copied in as they are).
const { make3MF, finish3MF } = await import(join(process.cwd(), 'geometry', 'maker', 'threemf.js'));
const cube = (slot, hex, dx = 0) => {
  const c = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]];
  const faces = [[0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7], [0, 1, 5], [0, 5, 4], [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7]];
  const position = faces.flatMap((f) => f.flatMap((i) => [c[i][0] * 10 + dx, c[i][1] * 10, c[i][2] * 3]));
  return { name: 'Khối ' + slot, hex, color: hex, position, triangles: position, slot };
};
const fixedTime = new Date(Date.UTC(2026, 0, 2));
for (const may of ['bambu', 'u1']) {
  const parts = [cube(1, '#ff0000'), cube(2, '#00aa00', 12)];
  seed('three_mf', `brelvo-maker-${may}.3mf`, finish3MF(make3MF(parts, { name: 'maker', may, now: fixedTime, level: 0 }), fixedTime));
}
// The slicer-style projects of the system template packs (build/templates,
// written by scripts/build): one model file per object behind the root
// model, with their settings, as the slicers save a project.
for (const [pack, index, name] of [['u1', 1, 'u1-name-card.3mf'], ['timetable', 0, 'timetable-robot.3mf']]) {
  const file = readdirSync(join('build', 'templates')).find((f) => f.startsWith(`${pack}-`) && f.endsWith('.json'));
  const projects = readFileSync(join('build', 'templates', file), 'utf8').match(/UEsDB[A-Za-z0-9+/=]+/g) ?? [];
  seed('three_mf', name, Buffer.from(projects[index], 'base64'));
}
seed('svg_logo', 'shapes.svg',
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><rect x="5" y="5" width="40" height="30" rx="4" fill="#e11d48"/>' +
  '<circle cx="70" cy="30" r="20" fill="blue"/><ellipse cx="30" cy="75" rx="20" ry="10" fill="rgb(0,128,0)"/>' +
  '<polygon points="60,60 95,60 78,95" fill="none" stroke="black"/><path d="M10 90 Q 30 60 50 90 T 90 90 A 10 10 0 0 1 80 80 Z" fill="#ffcc00"/>' +
  '<g transform="rotate(15 50 50) scale(0.5)"><polyline points="0,0 20,20 40,0"/></g></svg>');
// Quote files as the quote tool saves them (a quote, the whole export).
const legacyInput = { hours: 10, minutes: 14, weightG: 394, pricePerKg: 300000, machinePowerW: 200, electricityPriceKwh: 5000, depreciationPerHour: 4000, extraFee: 10000 };
seed('quote_import', 'bao-gia-cu.kvtquote', JSON.stringify({ schemaVersion: 1, customer: 'Chị Lan', note: 'In móc khóa', input: legacyInput, result: { total: 123000 } }, null, 2));
seed('quote_import', 'kho-nhua.kvtquote', JSON.stringify({
  schemaVersion: 1,
  local_materials: [{ id: 'a1', name: 'PLA Basic', brand: 'Bambu', pricePerKg: 320000, category: 'PLA', color: 'Đỏ', colorHex: '#ff0000', inStock: true }],
  settings: { machinePowerW: 350, electricityPriceKwh: 3000, depreciationPerHour: 5000 },
  shop: { name: 'Xưởng In', phone: '0900000000', notes: '', bin: '970436', account: '0123456789' },
  history: [{ id: 'h1', date: '2026-01-02T03:04:05.000Z', customer: 'An', note: 'In 3D', input: legacyInput }],
}, null, 2));
seed('quote_import', 'materials-list.json', JSON.stringify([{ name: 'PETG', pricePerKg: 280000 }]));

// Maker build containers as the maker core makes them (its WebAssembly
// build, the twin of the native one; build/wasm comes with scripts/build).
const { startCore, runCore } = await import(join(process.cwd(), 'geometry', 'maker', 'core.js'));
const core = startCore(require(join(process.cwd(), 'build', 'wasm', 'brelvo_maker.js')), readFileSync(join(process.cwd(), 'build', 'wasm', 'brelvo_maker.wasm')));
// From an 8 x 8 picture, so that the replies stay small enough to fuzz.
const tiny = await sharp('/usr/share/icons/Adwaita/24x24/legacy/accessories-calculator.png').resize(8, 8).ensureAlpha().raw().toBuffer({ resolveWithObject: true });
const tinyImage = { width: tiny.info.width, height: tiny.info.height, rgba: tiny.data.toString('base64') };
for (const name of ['keychain', 'dia']) {
  const request = { ...requests[name], image: tinyImage, edits: [] };
  const reply = runCore(core, 'model', { request, knownPreview: null }, (bytes) => Buffer.from(bytes));
  roadSeed('preview_container', `maker-${name}.kvtm`, 0, reply);
  // The same layout under the timetable's magic: its reader shares the road.
  roadSeed('preview_container', `timetable-${name}.kvtt`, 1, Buffer.concat([Buffer.from('KVTT'), reply.subarray(4)]));
}
