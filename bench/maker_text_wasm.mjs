// The text keychain build in the WebAssembly build: the same 1280 x 1280
// six-colour picture, two-line Vietnamese text and font as
// bench_maker_text.cpp, through the same C interface ("build"). Prints the
// median time of the runs.
//   node bench/maker_text_wasm.mjs [build/wasm/brelvo_maker.js] [runs]
import fs from 'node:fs';
import { base64, benchArguments, loadBenchMaker, sixColourFigure, timeOperation } from './maker_wasm_common.mjs';

const { gluePath, runs } = benchArguments(5);
const fontPath = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
const maker = await loadBenchMaker(gluePath);
const request = JSON.stringify({
  request: {
    mode: 'keychain',
    values: {},
    image: { width: 1280, height: 1280, rgba: base64(sixColourFigure(1280)) },
    text: { s: 'Kỷ niệm Hà Nội\nchúc mừng năm mới', font: 'BeVietnamProBold', size: 8 },
  },
  fonts: [{ name: 'BeVietnamProBold', bytes: base64(fs.readFileSync(fontPath)) }],
});
const { ms, bytes } = timeOperation(maker, 'build', request, runs);
console.log(`text keychain build 1280x1280, two Vietnamese lines (WebAssembly): median ${ms.toFixed(1)} ms over ${runs} runs, container ${bytes.length} bytes`);
