// Request texts reach the real WebAssembly core byte for byte: ASCII in
// one try, other UTF-8 (Vietnamese letters, symbols, pairs of UTF-16
// units) through the wider second try.
import test from 'node:test';
import assert from 'node:assert/strict';
import { textIn } from '../../../src/maker/wasm/maker_binding.mjs';
import { sharedCore, skipWithoutCore } from './core_support.js';

test('texts are written to the core as their UTF-8 bytes', { skip: skipWithoutCore }, () => {
  const core = sharedCore();
  const texts = ['', '{"mode":"keychain"}', 'Chữ ký Việt Nam', '✓ 3D', 'ảnh 🙂 x'.repeat(500)];
  for (const text of texts) {
    const { pointer, length } = textIn(core, text);
    const written = core.HEAPU8.slice(pointer, pointer + length);
    core._brelvo_maker_free(pointer);
    assert.deepEqual(written, new TextEncoder().encode(text), text.slice(0, 20));
  }
});
