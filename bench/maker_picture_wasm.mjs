// The picture-only maker road in the WebAssembly build: the same 1280 x
// 1280 photo-like picture as bench_maker_picture.cpp, through the same C
// interface. Prints the median time of the runs; given the native
// benchmark binary, also the ratio to its C-interface road, round by
// round on the same cores.
//   node bench/maker_picture_wasm.mjs [build/wasm/brelvo_maker.js] [runs]
//        [build/release/bench/bench_maker_picture] [rounds]
import {
  base64, benchArguments, compareWithNative, describeTimes, loadBenchMaker, photoLike, timeOperation,
} from './maker_wasm_common.mjs';

const { gluePath, runs, nativeBench, rounds } = benchArguments(9);
const maker = await loadBenchMaker(gluePath);
const request = JSON.stringify({
  request: {
    mode: 'keychain',
    values: {},
    image: { width: 1280, height: 1280, rgba: base64(photoLike(1280, 1280, 6)) },
  },
});
const times = timeOperation(maker, 'picture', request, runs);
console.log(`${describeTimes('picture-only road (WebAssembly, C interface)', times, runs)},` +
            ` container ${times.bytes.length} bytes`);
if (nativeBench) {
  compareWithNative(maker, 'picture', request,
                    { nativeBench, filter: 'BM_PictureOnlyRoadThroughTheCInterface', runs, rounds });
}
