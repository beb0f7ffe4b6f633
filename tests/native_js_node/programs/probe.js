// Test program for the geometry host. Each request names an operation in
// its "op" member; any other request value is echoed back.
let calls = 0;

function describeFonts() {
  const fonts = globalThis.__kvt_font_bytes;
  return {
    frozen: Object.isFrozen(fonts),
    prototype: Object.getPrototypeOf(fonts) === null,
    fonts: Object.keys(fonts).map((name) => {
      const bytes = fonts[name];
      const descriptor = Object.getOwnPropertyDescriptor(fonts, name);
      let sum = 0;
      for (let i = 0; i < bytes.length; i += 4099) sum = (sum + bytes[i]) % 65521;
      return {
        name,
        length: bytes.length,
        first: bytes[0],
        last: bytes[bytes.length - 1],
        sampled: sum,
        contextArray: bytes instanceof Uint8Array,
        writable: descriptor.writable,
        configurable: descriptor.configurable,
      };
    }),
  };
}

function probeGlobals() {
  console.log('never seen');
  console.error('never seen');
  return {
    names: Object.getOwnPropertyNames(globalThis).sort(),
    require: typeof require,
    process: typeof process,
    Buffer: typeof Buffer,
    userAgent: navigator.userAgent,
    navigatorKeys: Object.keys(navigator),
    performanceKeys: Object.keys(performance),
    now: typeof performance.now(),
    consoleFrozen: Object.isFrozen(console),
    encoderArray: new TextEncoder().encode('ă') instanceof Uint8Array,
    encoded: Array.from(new TextEncoder().encode('ă')),
    decoded: new TextDecoder().decode(new Uint8Array([0xc4, 0x83])),
    self: self === globalThis,
    atob: atob('AP8='),
    btoa: btoa('\u0000\u00ff'),
    clone: structuredClone({ a: [1, { b: 2 }] }),
    blob: typeof Blob,
    timers: typeof setTimeout + ' ' + typeof clearTimeout,
  };
}

globalThis.__kvt_build = function (request) {
  calls += 1;
  if (request === null || typeof request !== 'object' || Array.isArray(request)) {
    return { echo: request };
  }
  switch (request.op) {
    case 'echo':
      return request.value;
    case 'async':
      return new Promise((resolve) => setTimeout(() => resolve(request.value), request.delay || 5));
    case 'calls':
      return calls;
    case 'throw':
      throw new Error(request.message);
    case 'throwValue':
      throw request.value;
    case 'reject':
      return Promise.reject(new Error(request.message));
    case 'undefined':
      return undefined;
    case 'never':
      return new Promise(() => {});
    case 'busyLater':
      // Keeps the process busy right after answering, so that it reads
      // nothing of the next request for a while.
      setTimeout(() => {
        const end = Date.now() + request.ms;
        while (Date.now() < end);
      }, 1);
      return true;
    case 'fonts':
      return describeFonts();
    case 'globals':
      return probeGlobals();
    case 'size':
      return { length: JSON.stringify(globalThis.__kvt_request).length };
    case 'big':
      return new Array(request.count).fill('x'.repeat(request.chunk));
    case 'file': {
      // A file's bytes as a byte array, beside other members; `nested`
      // holds another byte array where no reply carries bytes apart.
      const bytes = new Uint8Array(request.size);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + 3) & 255;
      return { bytes, name: 'tệp\u0000', nested: { bytes: new Uint8Array([0, 9]) } };
    }
    case 'requestIsContextObject':
      return request instanceof Object && request.list instanceof Array;
    default:
      return { unknown: request.op };
  }
};
