import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { emojiAssets } from './scripts/emoji-assets.mjs';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

// The page's default font, for the glyph check of the print check: the same
// file the native font pack is made of (fetched by scripts/setup into
// deps/fonts/, never committed), written as fonts/BeVietnamProBold.ttf.
function defaultFont(): Plugin {
  const source = fileURLToPath(new URL('../deps/fonts/BeVietnamProBold.ttf', import.meta.url));
  return {
    name: 'brelvo-default-font',
    apply: 'build',
    generateBundle() {
      if (!existsSync(source)) {
        this.warn('deps/fonts/BeVietnamProBold.ttf is missing; run scripts/setup');
        return;
      }
      this.emitFile({ type: 'asset', fileName: 'fonts/BeVietnamProBold.ttf', source: readFileSync(source) });
    },
  };
}

// The build lands in dist/ at the repository root (outDir is relative to this
// folder), which the native build embeds into the executable. Relative asset
// addresses let the page run from the desktop shell's own scheme as well as
// from a plain web server.
export default defineConfig({
  base: './',
  plugins: [react(), defaultFont(), emojiAssets()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // Every script must be a file of its own: the shell's policy admits
    // scripts only by the digests of the embedded files.
    assetsInlineLimit: 0,
    // One bundle with three.js in it is expected; no need to warn about it.
    chunkSizeWarningLimit: 1500,
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  // Page tests render whole studios; a slow or busy machine must not turn them into time-outs.
  test: { environment: 'node', testTimeout: 20_000 },
});
