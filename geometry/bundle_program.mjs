// The one way a geometry program becomes a script for the geometry host:
// its program.js bundled by esbuild into a minified IIFE for a context that
// has no files, no modules and no URL of its own.
import { build } from 'esbuild';
import path from 'node:path';

// The command-line arguments a build script takes, or the usage and exit.
export function programArguments(names) {
  const values = process.argv.slice(2, 2 + names.length);
  if (values.length < names.length || values.some((v) => !v)) {
    console.error(`usage: node build.mjs ${names.map((n) => `<${n}>`).join(' ')}`);
    process.exit(2);
  }
  return values;
}

// `external`: module names the program's libraries mention on paths the
// host's context never takes; `wasm`: WebAssembly imports carried as bytes.
export function bundleProgram({ folder, output, external = ['fs', 'path', 'node:*'], wasm = false, plugins = [] }) {
  return build({
    entryPoints: [path.join(folder, 'program.js')],
    outfile: output,
    bundle: true,
    format: 'iife',
    platform: 'browser',
    target: 'es2022',
    minify: true,
    legalComments: 'none',
    ...(wasm ? { loader: { '.wasm': 'binary' } } : {}),
    external,
    define: { 'import.meta.url': 'undefined' },
    plugins,
    logLevel: 'warning',
  });
}
