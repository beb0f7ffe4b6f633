import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { emojiAssets } from './scripts/emoji-assets.mjs';

// The build lands in dist/ at the repository root (outDir is relative to this
// folder), which the native build embeds into the executable. Relative asset
// addresses let the page run from the desktop shell's own scheme as well as
// from a plain web server.
export default defineConfig({
  base: './',
  plugins: [react(), emojiAssets()],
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
  test: { environment: 'node' },
});
