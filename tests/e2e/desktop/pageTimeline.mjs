// Where the time of a picked picture goes, measured in the page itself with
// its own clock: the page's picture reading steps (decoding, drawing at the
// working size, reading the pixels, Base64, the PNG made for the 2-D view
// and its object URL, the images given a picture and loaded)
// and its command calls are wrapped, each call noted with its start and end,
// from the moment the file input's change event fires; beside them the
// revisions the studio shows, the buffers handed to WebGL and the animation
// frames that do work, for the road of a field change. The studio's code is
// not touched; the wrappers only note times and hand every call on.
//
//   await session.execute(INSTALL_TIMELINE);       // once per page
//   await session.execute(START_TIMELINE);         // before the pick
//   const spans = await session.execute(READ_TIMELINE);
//   breakdown(spans)                               // named phases in ms
//   fieldChangeBreakdown(spans, since, drawnMs)    // one field change's road
//   fieldChangePhases(roads)                       // their phases' medians

export const INSTALL_TIMELINE = `
  if (window.__timeline) return;
  const t = (window.__timeline = { start: performance.now(), spans: [] });
  const note = (name, start, detail) => t.spans.push({ name, start: start - t.start, end: performance.now() - t.start, detail });
  const wrapSync = (owner, member, name, keep = () => true) => {
    const original = owner[member];
    owner[member] = function (...args) {
      const start = performance.now();
      const result = original.apply(this, args);
      if (keep.call(this, args, result)) note(name, start);
      return result;
    };
  };
  const wrapAsync = (owner, member, name, detail = () => undefined) => {
    const original = owner[member];
    owner[member] = function (...args) {
      const start = performance.now();
      const result = original.apply(this, args);
      result.then(() => note(name, start, detail(args)), () => note(name + ' (failed)', start, detail(args)));
      return result;
    };
  };
  const big = 64 * 64;
  wrapAsync(window, 'createImageBitmap', 'decode');
  const c2d = CanvasRenderingContext2D.prototype;
  wrapSync(c2d, 'drawImage', 'resample', (args) => !(args[0] instanceof HTMLCanvasElement));
  wrapSync(c2d, 'getImageData', 'readPixels', (args) => args[2] * args[3] >= big);
  wrapSync(c2d, 'putImageData', 'putPixels', (args) => args[0].width * args[0].height >= big);
  wrapSync(HTMLCanvasElement.prototype, 'toDataURL', 'pngUrl', function () { return this.width * this.height >= big; });
  wrapSync(window, 'btoa', 'base64', (args) => args[0].length >= big);
  wrapSync(URL, 'createObjectURL', 'objectUrl', (args) => (args[0]?.size ?? 0) >= big);
  wrapSync(window, 'atob', 'base64Decode', (args) => args[0].length >= big);
  // The web view's own Base64 of byte arrays, which the page uses where it has it.
  if (Uint8Array.prototype.toBase64) wrapSync(Uint8Array.prototype, 'toBase64', 'base64', function () { return this.length >= big; });
  if (Uint8Array.fromBase64) wrapSync(Uint8Array, 'fromBase64', 'base64Decode', (args) => args[0].length >= big);
  // The page's own Base64 writer ends in a TextDecoder call.
  wrapSync(TextDecoder.prototype, 'decode', 'textDecode', (args) => (args[0]?.byteLength ?? 0) >= big);
  wrapSync(JSON, 'parse', 'jsonParse', (args) => typeof args[0] === 'string' && args[0].length >= 1 << 16);
  const fetchOriginal = window.fetch;
  window.fetch = function (input, init) {
    const url = String(input);
    const command = url.startsWith('ipc://') ? decodeURIComponent(url.slice(url.lastIndexOf('/') + 1)) : '';
    const start = performance.now();
    const result = fetchOriginal.call(this, input, init);
    if (!command) return result;
    const sent = typeof init?.body === 'string' ? init.body.length : init?.body?.byteLength ?? 0;
    return result.then((response) => {
      note('call ' + command, start, { sent });
      const read = (member) => {
        const original = response[member].bind(response);
        response[member] = () => {
          const begin = performance.now();
          return original().then((value) => {
            note('reply ' + command, begin, { received: typeof value === 'string' ? value.length : value.byteLength });
            return value;
          });
        };
      };
      read('arrayBuffer');
      read('text');
      return response;
    });
  };
  // The 3-D view's side: buffers handed to WebGL (the meshes' upload) and
  // the animation frames that do work; while one runs, t.inFrame is set.
  const gl2 = WebGL2RenderingContext.prototype;
  for (const member of ['bufferData', 'bufferSubData']) {
    const original = gl2[member];
    gl2[member] = function (...args) {
      const start = performance.now();
      const result = original.apply(this, args);
      const bytes = args[1]?.byteLength ?? 0;
      if (bytes >= big) note('upload', start, { bytes });
      return result;
    };
  }
  const frameOriginal = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    return frameOriginal.call(this, (time) => {
      const start = performance.now();
      t.inFrame = true;
      try {
        callback(time);
      } finally {
        t.inFrame = false;
      }
      if (performance.now() - start >= 0.5) note('animationFrame', start);
    });
  };
  document.addEventListener('change', (event) => {
    if (event.target instanceof HTMLInputElement && event.target.type === 'file') note('picked', performance.now());
  }, true);
  new MutationObserver((records) => {
    for (const r of records) {
      const value = r.target.getAttribute(r.attributeName);
      note(r.attributeName.slice(5) + '=' + value, performance.now());
    }
  }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-revision', 'data-previewed-revision', 'data-built-revision', 'data-part-count'] });
  // A picture handed to an image of the studio (its address's kind and
  // length: the commit that shows it) and the moment that image has loaded.
  const shown = (image) => ({ address: (image.getAttribute('src') ?? '').slice(0, 5), length: (image.getAttribute('src') ?? '').length, testid: image.dataset.testid });
  new MutationObserver((records) => {
    for (const r of records) if (r.target instanceof HTMLImageElement) note('image set', performance.now(), shown(r.target));
  }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['src'] });
  document.addEventListener('load', (event) => {
    if (event.target instanceof HTMLImageElement) note('image loaded', performance.now(), shown(event.target));
  }, true);
`;

// Forgets the spans noted so far: the next pick starts a fresh timeline.
export const START_TIMELINE = `window.__timeline.spans = []; window.__timeline.start = performance.now();`;

// The spans relative to the pick, once the preview image is decoded and a
// frame drawn after it (the preview's draw).
export const READ_TIMELINE = `
  const done = arguments[arguments.length - 1];
  const t = window.__timeline;
  const picked = t.spans.find((s) => s.name === 'picked');
  const zero = picked ? picked.start : 0;
  const image = document.querySelector('[data-studio="maker"] img[src^="data:"], [data-studio="maker"] img[src^="blob:"]');
  const finish = () => requestAnimationFrame(() => requestAnimationFrame(() => {
    t.spans.push({ name: 'frame', start: performance.now() - t.start, end: performance.now() - t.start });
    // The wall time of the pick, to line the spans up with a log of the desktop's.
    t.spans.push({ name: 'clock', start: 0, end: 0, detail: { epochAtZero: performance.timeOrigin + t.start + zero } });
    done(t.spans.map((s) => ({ ...s, start: Math.round((s.start - zero) * 10) / 10, end: Math.round((s.end - zero) * 10) / 10 })));
  }));
  (image ? image.decode().catch(() => {}) : Promise.resolve()).then(finish);
`;

// Named phases (ms) from a timeline: each step's own time, the gaps
// between them, and the totals to the preview and to the model.
export function breakdown(spans) {
  const first = (name) => spans.find((s) => s.name === name);
  const all = (name) => spans.filter((s) => s.name === name);
  const sum = (list) => Math.round(list.reduce((total, s) => total + (s.end - s.start), 0) * 10) / 10;
  // The preview's call is the first one after the pick that carries the
  // picture (a build of the picture before may still start); the preview shown
  // the last one noted (earlier ones belong to the picture before).
  const previewCall = spans.find((s) => s.name === 'call build_local_maker' && s.start >= 0 && s.detail.sent >= 1 << 16);
  const previewed = spans.filter((s) => s.name.startsWith('previewed-revision=') && !s.name.endsWith('=-1') && s.start >= 0).pop();
  const round = (value) => (value === undefined ? undefined : Math.round(value * 10) / 10);
  const reply = previewCall ? spans.find((s) => s.name === 'reply build_local_maker' && s.start >= previewCall.end - 0.1) : undefined;
  return {
    decodeMs: sum(all('decode')),
    resampleMs: sum(all('resample')),
    readPixelsMs: sum(all('readPixels')),
    base64Ms: sum(all('base64')),
    pngUrlMs: sum(all('pngUrl')),
    objectUrlMs: sum(all('objectUrl')),
    putPixelsMs: sum(all('putPixels')),
    requestSentAtMs: round(previewCall?.start),
    requestBytes: previewCall?.detail?.sent,
    callToHeadersMs: round(previewCall && previewCall.end - previewCall.start),
    replyReadMs: round(reply && reply.end - reply.start),
    replyBytes: reply?.detail?.received,
    previewedAtMs: round(previewed?.start),
    frameAtMs: round(first('frame')?.end),
    spans,
  };
}

// Where the time of one field change goes (ms after the change's click,
// at since on the timeline's clock, until drawnMs later): the change
// in the page, the wait for the automatic build, the native build to its
// answer's headers, the answer read, the page taking the build up to its
// commit, the frames drawn after it and the buffers uploaded; every other
// command call that ran meanwhile, by name.
export function fieldChangeBreakdown(spans, since, drawnMs) {
  const end = since + drawnMs;
  const within = spans.filter((s) => s.start >= since - 0.1 && s.start <= end + 0.1);
  const first = (test) => within.find(test);
  const at = (span) => (span === undefined ? undefined : Math.round((span.start - since) * 10) / 10);
  const endAt = (span) => (span === undefined ? undefined : Math.round((span.end - since) * 10) / 10);
  const sum = (list) => Math.round(list.reduce((total, s) => total + (s.end - s.start), 0) * 10) / 10;
  const call = first((s) => s.name === 'call build_local_maker');
  const reply = call && within.find((s) => s.name === 'reply build_local_maker' && s.start >= call.end - 0.1);
  const built = within.filter((s) => s.name.startsWith('built-revision=')).pop();
  const afterBuilt = built ? within.filter((s) => s.start >= built.start) : [];
  return {
    changedAtMs: at(first((s) => s.name.startsWith('revision='))),
    requestAtMs: at(call),
    headersAtMs: endAt(call),
    requestBytes: call?.detail?.sent,
    replyReadAtMs: endAt(reply),
    replyBytes: reply?.detail?.received,
    builtAtMs: at(built),
    framesAfterBuiltMs: sum(afterBuilt.filter((s) => s.name === 'animationFrame')),
    uploadMs: sum(afterBuilt.filter((s) => s.name === 'upload')),
    uploadBytes: afterBuilt.filter((s) => s.name === 'upload').reduce((total, s) => total + s.detail.bytes, 0),
    drawnAtMs: drawnMs,
    otherCalls: within.filter((s) => s.name.startsWith('call ') && s !== call).map((s) => `${s.name.slice(5)} @${at(s)}`),
  };
}

// The medians of the phases of several field changes (ms): to the request
// (the change and the build's delay), the native build to the answer's
// headers, the answer read, the build taken up by the page, and the frame
// drawn after it.
export function fieldChangePhases(roads) {
  const median = (values) => {
    const sorted = values.filter((v) => typeof v === 'number').sort((a, b) => a - b);
    return sorted.length ? sorted[Math.floor(sorted.length / 2)] : undefined;
  };
  const phase = (to, from) => median(roads.map((r) => (r[to] === undefined || (from && r[from] === undefined) ? undefined : Math.round((r[to] - (from ? r[from] : 0)) * 10) / 10)));
  return {
    toRequestMs: phase('requestAtMs'),
    nativeMs: phase('headersAtMs', 'requestAtMs'),
    replyReadMs: phase('replyReadAtMs', 'headersAtMs'),
    takenUpMs: phase('builtAtMs', 'replyReadAtMs'),
    drawnAfterMs: phase('drawnAtMs', 'builtAtMs'),
    replyBytes: median(roads.map((r) => r.replyBytes)),
  };
}
