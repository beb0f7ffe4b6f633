// A keychain build in the WebAssembly build: the same 1280 x 1280
// six-colour picture as bench_maker_product.cpp, through the same C
// interface ("build"). Prints the median wall and processor times of the
// runs.
//   node bench/maker_product_wasm.mjs [build/wasm/brelvo_maker.js] [runs]
//        [build/release/bench/bench_maker_product] [rounds]
// Given the native benchmark binary, it also gives the ratio to its
// C-interface build, round by round on the same cores.
//
// The timed runs follow three untimed builds, as the native benchmark
// warms up before it times: the engine first runs the module as quickly
// compiled code and swaps in optimised code for each function once it
// has run a while (the first build takes about five times as long, the
// second still about a third longer), and the module's memory grows to
// what a build needs. A page keeps its module, so its later builds are
// the steady ones timed here.
import { readMaker } from '../src/maker/wasm/maker_binding.mjs';
import {
  base64, benchArguments, compareWithNative, loadBenchMaker, sixColourFigure, timeOperation,
} from './maker_wasm_common.mjs';

const kWarmUpBuilds = 3;
const { gluePath, runs, nativeBench, rounds } = benchArguments(5);
const maker = await loadBenchMaker(gluePath);
const request = JSON.stringify({
  request: {
    mode: 'keychain',
    values: {},
    image: { width: 1280, height: 1280, rgba: base64(sixColourFigure(1280)) },
  },
});
for (let i = 0; i < kWarmUpBuilds; ++i) readMaker(maker, 'build', request, () => {});
const { ms, cpu, bytes } = timeOperation(maker, 'build', request, runs);
console.log(`keychain build 1280x1280, six colours (WebAssembly): median ${ms.toFixed(1)} ms` +
            ` (processor ${cpu.toFixed(1)} ms) over ${runs} runs, container ${bytes.length} bytes`);
if (nativeBench) {
  compareWithNative(maker, 'build', request,
                    { nativeBench, filter: 'BM_KeychainBuildThroughTheCInterface', runs, rounds });
}
