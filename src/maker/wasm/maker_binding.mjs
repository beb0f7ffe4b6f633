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

const encoder = new TextEncoder();

// Writes the text as UTF-8 straight into the module's memory, without a
// copy of its own. n UTF-16 units take at most 3n bytes; requests are
// mostly ASCII (Base64 pictures), which take n, so n is tried first.
// Returns the pointer, for _brelvo_maker_free, and the byte length.
export function textIn(maker, text) {
  for (const capacity of [text.length, text.length * 3]) {
    const pointer = maker._brelvo_maker_alloc(capacity);
    // HEAPU8 is replaced when memory grows: read it after allocating.
    const room = maker.HEAPU8.subarray(pointer, pointer + capacity);
    const { read, written } = encoder.encodeInto(text, room);
    if (read === text.length) return { pointer, length: written };
    maker._brelvo_maker_free(pointer);
  }
  throw new Error('UTF-8 text larger than three bytes per unit');
}

export function runMaker(maker, operation, requestText) {
  const request = textIn(maker, requestText);
  const name = textIn(maker, `${operation}\0`);
  const result = maker._brelvo_maker_run(name.pointer, request.pointer, request.length);
  maker._brelvo_maker_free(request.pointer);
  maker._brelvo_maker_free(name.pointer);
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
