// Builds the plyform template runtime that brelvo-service serves under
// "/template-runtime/plyform/": the bundled model program, the module it
// imports, manifold-3d's WebAssembly, the variant catalogue and the fonts,
// and beside the folder the manifest the page is built with (names, byte
// lengths and SHA-256 digests).
//
//   node geometry/plyform/build.mjs <runtime folder>
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import opentype from 'opentype.js';
import { catalog } from './kinds/index.js';
import { FONTS, LATIN_MARK } from './fonts.js';
import { fontPath } from './font_files.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

export const PROGRAM = 'model-worker-CNb61giT.js';
export const DEPENDENCY = '__vite-browser-external-gFy52w9N.js';
export const WASM = 'manifold-BE4c7gO-.wasm';
export const CATALOG = 'catalog.json';

const VIETNAMESE = 'ĂÂĐÊÔƠƯăâđêôơưÁÀẢÃẠẮẰẲẴẶẤẦẨẪẬÉÈẺẼẸẾỀỂỄỆÍÌỈĨỊÓÒỎÕỌỐỒỔỖỘỚỜỞỠỢÚÙỦŨỤỨỪỬỮỰÝỲỶỸỴáàảãạắằẳẵặấầẩẫậéèẻẽẹếềểễệíìỉĩịóòỏõọốồổỗộớờởỡợúùủũụứừửữựýỳỷỹỵ';

// manifold-3d's glue asks for node:module on Node.js; in a worker that
// branch never runs, but a dynamic import would stay in the bundle.
const NODE_CHECK = 'var ENVIRONMENT_IS_NODE=globalThis.process?.versions?.node&&globalThis.process?.type!="renderer";';
const NODE_IMPORT = 'if(ENVIRONMENT_IS_NODE){const{createRequire}=await import("node:module");var require=createRequire(import.meta.url)}';

const runtimePlugin = {
  name: 'plyform-runtime',
  setup(b) {
    b.onResolve({ filter: /\/external\.js$/ }, (args) =>
      path.resolve(args.resolveDir, args.path) === path.join(here, 'external.js') ? { path: `./${DEPENDENCY}`, external: true } : undefined,
    );
    b.onLoad({ filter: /manifold-3d[\\/]manifold\.js$/ }, (args) => {
      const source = readFileSync(args.path, 'utf8');
      if (!source.includes(NODE_CHECK) || !source.includes(NODE_IMPORT)) throw new Error('manifold-3d glue changed: update the runtime build');
      return { contents: source.replace(NODE_CHECK, 'var ENVIRONMENT_IS_NODE=false;').replace(NODE_IMPORT, ''), loader: 'js' };
    });
  },
};

export async function bundle(outfile) {
  await build({
    entryPoints: [path.join(here, 'program.js')],
    outfile,
    bundle: true,
    format: 'esm',
    platform: 'browser',
    target: 'es2022',
    minify: true,
    legalComments: 'none',
    external: ['fs', 'path', 'node:*'],
    define: { 'import.meta.url': 'undefined' },
    plugins: [runtimePlugin],
    logLevel: 'warning',
  });
  const text = readFileSync(outfile, 'utf8');
  const problems = checkProgram(text);
  if (problems.length) throw new Error(`model program: ${problems.join('; ')}`);
}

// What the page's adapter requires of the program text (empty when met).
export function checkProgram(text) {
  const problems = [];
  const imports = text.match(/\bimport\s*\{[^}]*\}\s*from\s*["'][^"']*["']/g) ?? [];
  const wanted = /^import\s*\{([^}]*)\}\s*from\s*["']\.\/__vite-browser-external-gFy52w9N\.js["']$/;
  if (imports.length !== 1 || !wanted.test(imports[0])) problems.push(`imports ${JSON.stringify(imports)}`);
  else {
    const names = wanted.exec(imports[0])[1].split(',').map((n) => n.trim().split(/\s+as\s+/)[0]).sort();
    if (names.join() !== 'noop,now,utf8') problems.push(`imported names ${names}`);
  }
  // The word itself only once: no dynamic import, no other statement, and
  // nothing an adapter's stricter reading could take for one.
  if ((text.match(/\bimport\b/g) ?? []).length !== 1) problems.push('another import');
  const literal = text.split(`"./${WASM}"`).length - 1;
  if (literal !== 1 || text.split(WASM).length - 1 !== 1) problems.push('the WebAssembly literal');
  return problems;
}

function digest(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

function fontFamily(font) {
  const names = font.names;
  return names.preferredFamily?.en ?? names.fontFamily?.en ?? '';
}

function readFontFile(entry) {
  const file = fontPath(entry);
  if (!existsSync(file)) throw new Error(`${file} is missing (font ${entry.id}): run scripts/setup`);
  return readFileSync(file);
}

// A font with every Vietnamese letter, or one named as Latin only: the
// name a user picks from tells whether a Vietnamese text can be built.
export function checkLetters(entry, font) {
  const missing = [...VIETNAMESE].filter((c) => font.charToGlyphIndex(c) === 0);
  const latin = entry.name.endsWith(LATIN_MARK);
  if (missing.length && !latin) throw new Error(`${entry.file} lacks ${missing.join('')}: name font ${entry.id} "…${LATIN_MARK}"`);
  if (!missing.length && latin) throw new Error(`${entry.file} has every Vietnamese letter: font ${entry.id} is not Latin only`);
}

export async function buildRuntime(root) {
  const folder = path.join(root, 'plyform');
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  await bundle(path.join(folder, PROGRAM));
  writeFileSync(path.join(folder, DEPENDENCY), readFileSync(path.join(here, 'external.js'), 'utf8').trimEnd());
  writeFileSync(path.join(folder, WASM), readFileSync(require.resolve('manifold-3d/manifold.wasm')));
  writeFileSync(path.join(folder, CATALOG), JSON.stringify(catalog()));
  const fonts = FONTS.map((entry) => {
    const bytes = readFontFile(entry);
    const font = opentype.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
    checkLetters(entry, font);
    const file = path.basename(entry.file);
    writeFileSync(path.join(folder, file), bytes);
    return { id: entry.id, name: entry.name, file, family: fontFamily(font), style: entry.style, sha256: digest(bytes), bytes: bytes.length };
  });
  const resources = [PROGRAM, DEPENDENCY, WASM, CATALOG].map((name) => {
    const bytes = readFileSync(path.join(folder, name));
    return { name, sha256: digest(bytes), bytes: bytes.length };
  });
  const manifest = { resources, fonts };
  writeFileSync(path.join(root, 'plyform-manifest.json'), `${JSON.stringify(manifest, null, 2)}\n`);
  return manifest;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const root = process.argv[2];
  if (!root) {
    console.error('usage: node geometry/plyform/build.mjs <runtime folder>');
    process.exit(2);
  }
  const manifest = await buildRuntime(path.resolve(root));
  for (const r of manifest.resources) console.log(`plyform runtime ${r.name}: ${r.bytes} bytes`);
  console.log(`plyform runtime: ${manifest.fonts.length} fonts, ${readdirSync(path.join(root, 'plyform')).length} files`);
}
