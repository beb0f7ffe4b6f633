// The JavaScript side of the maker core's WebAssembly build: loads the
// module from its glue factory and bytes, and runs one operation of the C
// interface (src/maker/maker_api.h) on a request text.
//
//   const maker = await loadMaker(createBrelvoMaker, wasmBytes);
//   const { ok, bytes } = runMaker(maker, 'picture', JSON.stringify(call));
//   // ok: bytes are the result; otherwise the UTF-8 failure text.

export async function loadMaker(factory, wasmBinary) {
  return factory({ wasmBinary });
}

function copyIn(maker, bytes) {
  const pointer = maker._brelvo_maker_alloc(bytes.length);
  maker.HEAPU8.set(bytes, pointer);
  return pointer;
}

export function runMaker(maker, operation, requestText) {
  const encoder = new TextEncoder();
  const request = encoder.encode(requestText);
  const name = encoder.encode(`${operation}\0`);
  const requestPointer = copyIn(maker, request);
  const namePointer = copyIn(maker, name);
  const result = maker._brelvo_maker_run(namePointer, requestPointer, request.length);
  maker._brelvo_maker_free(requestPointer);
  maker._brelvo_maker_free(namePointer);
  try {
    const ok = maker._brelvo_maker_result_ok(result) === 1;
    const data = maker._brelvo_maker_result_data(result) >>> 0;
    const size = maker._brelvo_maker_result_size(result) >>> 0;
    // HEAPU8 is replaced when memory grows: read it after the call.
    const bytes = maker.HEAPU8.slice(data, data + size);
    return { ok, bytes };
  } finally {
    maker._brelvo_maker_result_free(result);
  }
}

export function failureText(bytes) {
  return new TextDecoder().decode(bytes);
}
