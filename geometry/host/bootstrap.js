// Host bootstrap of the geometry side process, run with `node --eval`.
//
// Standard input carries frames (u32 little-endian length, then UTF-8
// JSON). The first frame holds {"program": text}: the program is evaluated
// once in an isolated vm context and answered with {"ready": true}. Every
// later frame holds {"fonts": [{"bytes": Base64, "name"}], "request": value}
// and is answered with {"result": value} from the program's global
// `__kvt_build`, or {"error": text}. Replies leave in request order; a
// stray asynchronous error of the program is noted on standard error.
// The process ends with status 0 when its input ends, 2 on a frame length
// above MAX_INPUT.
'use strict';

const vm = require('node:vm');
const { TextEncoder, TextDecoder } = require('node:util');
const { Blob } = require('node:buffer');

const MAX_INPUT = 128 * 1024 * 1024;
const MAX_OUTPUT = 256 * 1024 * 1024;
const PROGRAM_TIME_LIMIT_MS = 30000;
const REQUEST_TIME_LIMIT_MS = 120000;
const OUTPUT_LIMIT_REPLY = Buffer.from('{"error":"NATIVE_JS_OUTPUT_LIMIT"}', 'utf8');

const runtimeAtob = globalThis.atob;
const runtimeBtoa = globalThis.btoa;
const runtimePerformance = globalThis.performance;
const silent = () => {};

const context = vm.createContext({
  TextEncoder,
  TextDecoder,
  Blob,
  setTimeout,
  clearTimeout,
  performance: { now: () => runtimePerformance.now() },
  navigator: { userAgent: 'Kestrum native geometry' },
  console: Object.freeze({ log: silent, warn: silent, error: silent, info: silent, debug: silent }),
  atob: (text) => runtimeAtob(text),
  btoa: (text) => runtimeBtoa(text),
});

// Programs test byte arrays with the context's own `instanceof`, so the
// encoder hands out arrays of the context; `self` and `structuredClone`
// complete what bundled browser code expects to find.
vm.runInContext(
  `(() => {
    const RuntimeEncoder = globalThis.TextEncoder;
    globalThis.TextEncoder = class TextEncoder extends RuntimeEncoder {
      encode(input) {
        return new Uint8Array(super.encode(input));
      }
    };
    globalThis.self = globalThis;
    globalThis.structuredClone = (value) => JSON.parse(JSON.stringify(value));
  })();`,
  context,
);

const ContextUint8Array = vm.runInContext('Uint8Array', context);
// Messages are read with the context's JSON, so that a request's arrays and
// objects belong to the program's own realm.
const parseInContext = vm.runInContext('JSON.parse', context);
const entry = new vm.Script('globalThis.__kvt_build(globalThis.__kvt_request)');

function errorText(error) {
  if (error !== null && error !== undefined) {
    const message = error.message;
    if (typeof message === 'string' && message !== '') return message;
  }
  try {
    return String(error);
  } catch (conversionError) {
    return errorText(conversionError);
  }
}

function contextFonts(list) {
  const fonts = Object.create(null);
  for (const font of list) {
    // Decoded straight into the context's array, with no copy between.
    const size = Buffer.byteLength(font.bytes, 'base64');
    const array = new ContextUint8Array(size);
    const written = Buffer.from(array.buffer, 0, size).write(font.bytes, 'base64');
    const bytes = written === size ? array : array.subarray(0, written);
    // Non-configurable, so a second font of the same name throws.
    Object.defineProperty(fonts, font.name, {
      value: bytes,
      enumerable: true,
      writable: false,
      configurable: false,
    });
  }
  return Object.freeze(fonts);
}

async function answer(frame) {
  const message = parseInContext(frame.toString('utf8'));
  if (message.program !== undefined) {
    vm.runInContext(message.program, context, { timeout: PROGRAM_TIME_LIMIT_MS });
    return { ready: true };
  }
  context.__kvt_font_bytes = contextFonts(message.fonts);
  context.__kvt_request = message.request;
  const result = await entry.runInContext(context, { timeout: REQUEST_TIME_LIMIT_MS });
  const reply = { result };
  context.__kvt_request = null;
  return reply;
}

// A text's UTF-8 size lies between its length and three times its length,
// so most texts are measured without a pass over them.
function encodeReply(reply) {
  const text = JSON.stringify(reply);
  if (text.length > MAX_OUTPUT) return OUTPUT_LIMIT_REPLY;
  if (text.length * 3 > MAX_OUTPUT && Buffer.byteLength(text, 'utf8') > MAX_OUTPUT) {
    return OUTPUT_LIMIT_REPLY;
  }
  return Buffer.from(text, 'utf8');
}

function writeFrame(bytes) {
  const header = Buffer.alloc(4);
  header.writeUInt32LE(bytes.length, 0);
  process.stdout.write(header);
  process.stdout.write(bytes);
}

async function handle(frame) {
  let bytes;
  try {
    bytes = encodeReply(await answer(frame));
  } catch (error) {
    bytes = encodeReply({ error: errorText(error) });
  }
  writeFrame(bytes);
}

// A program's stray asynchronous error (a timer callback that throws, a
// rejection nobody handles) belongs to no request. Ending the process
// would fail whichever unrelated request runs next, so it is noted on
// standard error instead and every request, the running one included, is
// answered as usual.
function noteStrayError(error) {
  try {
    process.stderr.write(`geometry program: stray asynchronous error: ${errorText(error)}\n`);
  } catch (writeError) {
    // Standard error is gone; nothing else to tell.
  }
}
process.on('uncaughtException', noteStrayError);
process.on('unhandledRejection', noteStrayError);

// Input is kept as a list of chunks and joined once per frame, so that a
// large frame arriving in many small chunks costs one copy.
let chunks = [];
let buffered = 0;
let frameSize = -1;
let chain = Promise.resolve();

function take(count) {
  const all = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks, buffered);
  const rest = all.subarray(count);
  chunks = rest.length > 0 ? [rest] : [];
  buffered = rest.length;
  return all.subarray(0, count);
}

process.stdin.on('data', (chunk) => {
  chunks.push(chunk);
  buffered += chunk.length;
  for (;;) {
    if (frameSize < 0) {
      if (buffered < 4) return;
      frameSize = take(4).readUInt32LE(0);
      if (frameSize > MAX_INPUT) process.exit(2);
    }
    if (buffered < frameSize) return;
    const frame = take(frameSize);
    frameSize = -1;
    chain = chain.then(() => handle(frame));
  }
});

process.stdin.on('end', () => process.exit(0));
