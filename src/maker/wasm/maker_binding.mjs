// The JavaScript side of the maker core's WebAssembly build: loads the
// module from its glue factory and bytes, and runs one operation of the C
// interface (src/maker/maker_api.h) on a request text.
//
//   const maker = await loadMaker(createBrelvoMaker, wasmBytes);
//   const { ok, bytes } = runMaker(maker, 'picture', JSON.stringify(call));
//   // ok: bytes are the result; otherwise the UTF-8 failure text.
//   const size = readMaker(maker, 'picture', text, ({ ok, bytes }) => bytes.length);
//   // the same outcome, read in place before it is freed.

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

// Runs one operation and hands `read` the outcome while it still lies in
// the module's memory: { ok, bytes } with bytes a view that is freed when
// `read` returns, so `read` must not call into the module (its memory may
// grow and move) nor keep the view. Returns what `read` returns.
export function readMaker(maker, operation, requestText, read) {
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
    return read({ ok, bytes: maker.HEAPU8.subarray(data, data + size) });
  } finally {
    maker._brelvo_maker_result_free(result);
  }
}

// The same with the bytes copied out, to keep.
export function runMaker(maker, operation, requestText) {
  return readMaker(maker, operation, requestText, ({ ok, bytes }) => ({ ok, bytes: bytes.slice() }));
}

export function failureText(bytes) {
  return new TextDecoder().decode(bytes);
}
