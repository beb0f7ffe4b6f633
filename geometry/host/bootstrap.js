// Host bootstrap of the geometry side process, run with `node --eval`.
//
// Standard input carries frames (u32 little-endian length, then UTF-8
// JSON). The first frame holds {"program": text}: the program is evaluated
// once in an isolated vm context and answered with {"ready": true}. Every
// later frame holds {"fonts": [{"bytes": Base64, "name"}], "request": value}
// and is answered with {"result": value} from the program's global
// `__kvt_build`, or {"error": text}. Replies leave in request order; a
// stray asynchronous error of the program is noted on standard error.
// The process ends with status 0 when its input ends (or cannot be read),
// 2 on a frame length above MAX_INPUT.
//
// A frame may instead come in the attached form, which spares the Base64
// and JSON work on large bytes: the JSON text, one zero byte (never part
// of JSON text), then raw bytes. A request frame's fonts follow one after
// another, each font written {"name", "size"} in the text. Its reply is
// attached the same way when the result is an object whose `bytes` is a
// byte array: the reply's JSON without that member, a zero byte, then the
// bytes. A program frame is {"program": {"size", "cache", "make_cache"}}
// followed by the program's UTF-8 text ("size" bytes) and, when "cache" is
// above 0, the runtime's code cache for it; when "make_cache" is true (or
// the cache handed in does not fit this runtime) the ready reply is
// attached: {"ready": true}, a zero byte, then the new code cache. Every
// other reply, and every reply to a plain frame, is plain JSON, where a
// result's byte array `bytes` is written as the list of its byte values.
'use strict';

const fs = require('node:fs');
const vm = require('node:vm');
const { TextEncoder, TextDecoder, types } = require('node:util');
const { Blob, isAscii } = require('node:buffer');

const MAX_INPUT = 128 * 1024 * 1024;
const MAX_OUTPUT = 256 * 1024 * 1024;
const PROGRAM_TIME_LIMIT_MS = 30000;
const REQUEST_TIME_LIMIT_MS = 120000;
const OUTPUT_LIMIT_REPLY = Buffer.from('{"error":"NATIVE_JS_OUTPUT_LIMIT"}', 'utf8');
const ATTACHED = Buffer.from([0]);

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

// Non-configurable, so a second font of the same name throws.
function defineFont(fonts, name, bytes) {
  Object.defineProperty(fonts, name, {
    value: bytes,
    enumerable: true,
    writable: false,
    configurable: false,
  });
}

function contextFonts(list) {
  const fonts = Object.create(null);
  for (const font of list) {
    // Decoded straight into the context's array, with no copy between.
    const size = Buffer.byteLength(font.bytes, 'base64');
    const array = new ContextUint8Array(size);
    const written = Buffer.from(array.buffer, 0, size).write(font.bytes, 'base64');
    defineFont(fonts, font.name, written === size ? array : array.subarray(0, written));
  }
  return Object.freeze(fonts);
}

// The fonts of an attached frame: each its "size" of bytes from `attached`,
// in order, copied into an array of the context.
function attachedFonts(list, attached) {
  const fonts = Object.create(null);
  let offset = 0;
  for (const font of list) {
    const size = font.size;
    if (!Number.isSafeInteger(size) || size < 0 || size > attached.length - offset) {
      throw new Error('NATIVE_JS_FONT_INVALID');
    }
    const array = new ContextUint8Array(size);
    array.set(attached.subarray(offset, offset + size));
    offset += size;
    defineFont(fonts, font.name, array);
  }
  if (offset !== attached.length) throw new Error('NATIVE_JS_FONT_INVALID');
  return Object.freeze(fonts);
}

// The frame's JSON text and, in the attached form, the bytes after it.
function splitFrame(frame) {
  const zero = frame.indexOf(0);
  if (zero < 0) return { text: decodeText(frame), attached: null };
  return { text: decodeText(frame.subarray(0, zero)), attached: frame.subarray(zero + 1) };
}

// ASCII text, as most requests are, reads the same as Latin-1, which is
// decoded without the UTF-8 decoder's work.
function decodeText(bytes) {
  return isAscii(bytes) ? bytes.toString('latin1') : bytes.toString('utf8');
}

// The program of an attached program frame: {"size": P, "cache": C,
// "make_cache": bool} with the P bytes of its UTF-8 text, then C bytes of
// the runtime's code cache for that text (none when C is 0 or absent).
function attachedProgram(spec, attached) {
  const size = isPlainObject(spec) ? spec.size : undefined;
  const cacheSize = isPlainObject(spec) && spec.cache !== undefined ? spec.cache : 0;
  if (
    !Number.isSafeInteger(size) ||
    size < 0 ||
    !Number.isSafeInteger(cacheSize) ||
    cacheSize < 0 ||
    size + cacheSize !== attached.length
  ) {
    throw new Error('NATIVE_JS_PROGRAM_INVALID');
  }
  return {
    text: attached.toString('utf8', 0, size),
    cache: cacheSize > 0 ? Buffer.from(attached.subarray(size)) : undefined,
    makeCache: spec.make_cache === true,
  };
}

// What a frame's answer needs from its bytes, taken out at once so that the
// frame buffer can take the next frame: the message, and for a request its
// fonts in the context's arrays. A failure here is the request's error.
function takeFrame(frame) {
  try {
    const { text, attached } = splitFrame(frame);
    const message = parseInContext(text);
    const attachedForm = attached !== null;
    if (message.program !== undefined) {
      const program = attachedForm ? attachedProgram(message.program, attached) : { text: message.program };
      return { program, attachedForm };
    }
    const fonts = attachedForm ? attachedFonts(message.fonts, attached) : contextFonts(message.fonts);
    return { message, fonts, attachedForm };
  } catch (error) {
    return { error };
  }
}

// A program's code cache is made when asked for, or when the one handed in
// did not fit this runtime; it comes back with the ready reply.
function evaluateProgram({ text, cache, makeCache }) {
  const script = new vm.Script(text, { cachedData: cache });
  script.runInContext(context, { timeout: PROGRAM_TIME_LIMIT_MS });
  if (makeCache === true || script.cachedDataRejected === true) {
    return { ready: true, cache: script.createCachedData() };
  }
  return { ready: true };
}

async function answer({ program, message, fonts }) {
  if (program !== undefined) return evaluateProgram(program);
  context.__kvt_font_bytes = fonts;
  context.__kvt_request = message.request;
  const result = await entry.runInContext(context, { timeout: REQUEST_TIME_LIMIT_MS });
  const reply = { result };
  context.__kvt_request = null;
  return reply;
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The result's byte array `bytes`, when it has one (of either realm).
function resultBytes(reply) {
  const result = reply.result;
  if (!isPlainObject(result)) return null;
  const descriptor = Object.getOwnPropertyDescriptor(result, 'bytes');
  return descriptor && 'value' in descriptor && types.isUint8Array(descriptor.value) ? descriptor.value : null;
}

// A text's UTF-8 size lies between its length and three times its length,
// so most texts are measured without a pass over them.
function encodeText(text, extra) {
  if (text.length + extra > MAX_OUTPUT) return null;
  if ((text.length * 3 + extra > MAX_OUTPUT) && Buffer.byteLength(text, 'utf8') + extra > MAX_OUTPUT) {
    return null;
  }
  return Buffer.from(text, 'utf8');
}

// One reply as the list of byte pieces of its frame.
function encodeReply(reply, attachedForm) {
  if (reply.cache !== undefined) {
    const text = encodeText(JSON.stringify({ ready: true }), reply.cache.length + 1);
    if (text === null) return [OUTPUT_LIMIT_REPLY];
    return [text, ATTACHED, reply.cache];
  }
  const bytes = resultBytes(reply);
  if (bytes === null) {
    const text = encodeText(JSON.stringify(reply), 0);
    return text === null ? [OUTPUT_LIMIT_REPLY] : [text];
  }
  if (!attachedForm) {
    const listed = { ...reply, result: { ...reply.result, bytes: Array.from(bytes) } };
    const text = encodeText(JSON.stringify(listed), 0);
    return text === null ? [OUTPUT_LIMIT_REPLY] : [text];
  }
  const { bytes: omitted, ...rest } = reply.result;
  const text = encodeText(JSON.stringify({ ...reply, result: rest }), bytes.length + 1);
  if (text === null) return [OUTPUT_LIMIT_REPLY];
  return [text, ATTACHED, Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length)];
}

function writeFrame(pieces) {
  const header = Buffer.alloc(4);
  header.writeUInt32LE(pieces.reduce((total, piece) => total + piece.length, 0), 0);
  process.stdout.write(header);
  for (const piece of pieces) process.stdout.write(piece);
}

async function handle(taken) {
  let pieces;
  try {
    if (taken.error !== undefined) throw taken.error;
    pieces = encodeReply(await answer(taken), taken.attachedForm);
  } catch (error) {
    pieces = encodeReply({ error: errorText(error) }, false);
  }
  writeFrame(pieces);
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

// Standard input is read with fs.read straight into the buffer of the frame
// it carries: no chunk lists, no joining, and a frame of megabytes takes a
// few reads of what the pipe holds rather than one event per 64 KiB. Each
// frame is taken out of the buffer (takeFrame) before the next is read, so
// one buffer serves every frame up to KEEP_FRAME_BUFFER bytes. Reading goes
// on while a request runs (its pending read keeps the process alive), and
// the answers are chained, so replies leave in request order. The input's
// end, or a read failure, ends the process with status 0.
const KEEP_FRAME_BUFFER = 32 * 1024 * 1024;
const STDIN = 0;
const header = Buffer.alloc(4);
let kept = Buffer.alloc(0);
let chain = Promise.resolve();

function readSome(buffer, offset, length) {
  return new Promise((resolve) => {
    fs.read(STDIN, buffer, offset, length, null, (error, count) => {
      if (error === null) resolve(count);
      // A descriptor left non-blocking by whoever started us: try again soon.
      else if (error.code === 'EAGAIN') setTimeout(() => resolve(readSome(buffer, offset, length)), 1);
      else resolve(0);
    });
  });
}

// A read that does not wait for the thread pool: the count, 0 at the end
// (or on a failure), -1 when the descriptor would block.
function readNow(buffer, offset, length) {
  try {
    return fs.readSync(STDIN, buffer, offset, length, null);
  } catch (error) {
    return error.code === 'EAGAIN' ? -1 : 0;
  }
}

// With `now`, reads block the process (until the descriptor would block).
async function readExactly(buffer, length, now = false) {
  let offset = 0;
  while (offset < length) {
    let count = now ? readNow(buffer, offset, length - offset) : -1;
    if (count < 0) {
      now = false;
      count = await readSome(buffer, offset, length - offset);
    }
    if (count === 0) process.exit(0);
    offset += count;
  }
  return buffer.subarray(0, length);
}

function frameBuffer(size) {
  if (size <= kept.length) return kept;
  const buffer = Buffer.allocUnsafe(size);
  if (size <= KEEP_FRAME_BUFFER) kept = buffer;
  return buffer;
}

// The program frame, written by the host as it starts this process, is
// read blocking: there is nothing else to do before it, and the thread
// pool that fs.read waits on is not up yet.
async function serve() {
  for (let first = true; ; first = false) {
    const frameSize = (await readExactly(header, 4, first)).readUInt32LE(0);
    if (frameSize > MAX_INPUT) process.exit(2);
    const taken = takeFrame(await readExactly(frameBuffer(frameSize), frameSize, first));
    chain = chain.then(() => handle(taken));
  }
}

serve();
